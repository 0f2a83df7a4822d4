; Reads keys through the BIOS and echoes each one's scan and character codes as
; "scan XX char YY"; q ends it with error level 7.
org 100h
.next:
    mov ah,10h
    int 16h
    push ax
    mov dx,scan_text
    mov ah,9
    int 21h
    pop ax
    push ax
    mov al,ah
    call hex
    mov dx,char_text
    mov ah,9
    int 21h
    pop ax
    push ax
    call hex
    mov dx,line_end
    mov ah,9
    int 21h
    pop ax
    cmp al,'q'
    jne .next
    mov ax,4C07h
    int 21h

; Prints al as two hex digits.
hex:
    push ax
    shr al,4
    call digit
    pop ax
    and al,0Fh
digit:
    add al,'0'
    cmp al,'9'
    jbe .print
    add al,7
.print:
    mov dl,al
    mov ah,2
    int 21h
    ret

scan_text db 'scan $'
char_text db ' char $'
line_end db 13,10,'$'
