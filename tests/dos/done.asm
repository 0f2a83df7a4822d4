; Writes a line through DOS and ends at once with error level 0.
org 100h
    mov ah,9
    mov dx,text
    int 21h
    mov ax,4C00h
    int 21h
text db 'Written and done.',13,10,'$'
