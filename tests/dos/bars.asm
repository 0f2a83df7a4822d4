; Switches to the 320x200 256-colour mode and draws eight vertical bars, 40 pixels wide, in
; blue, green, cyan, red, magenta, brown, yellow and white. Waits for a key unless it was given
; an argument, then goes back to text mode.
org 100h
    mov ax,13h
    int 10h
    mov ax,0A000h
    mov es,ax
    xor di,di
    mov dx,200
.row:
    xor bx,bx
.bar:
    mov al,[colours+bx]
    mov cx,40
    rep stosb
    inc bx
    cmp bx,8
    jne .bar
    dec dx
    jnz .row
    cmp byte [80h],0
    jne .done
    xor ah,ah
    int 16h
    mov ax,3
    int 10h
.done:
    mov ax,4C00h
    int 21h

colours db 1,2,3,4,5,6,14,15
