; Draws the 256 characters of the font in use in three text fonts (8x16, 8x14, 8x8), each on its
; own background colour so that a reader of the frames can tell the phases apart.
org 100h
    mov ax,3
    int 10h
    mov bl,10h
    call draw
    mov ax,1111h        ; the 8x14 font
    mov bl,0
    int 10h
    mov bl,20h
    call draw
    mov ax,3
    int 10h
    mov ax,1112h        ; the 8x8 font
    mov bl,0
    int 10h
    mov bl,40h
    call draw
    mov ax,4C00h
    int 21h

; bl: background of this phase (white characters on it); waits about four timer ticks after.
draw:
    mov ah,1            ; no cursor
    mov cx,2000h
    int 10h
    mov ax,0B800h
    mov es,ax
    xor di,di
    mov ah,bl
    or ah,0Fh
    mov al,' '
    mov cx,80*50
    rep stosw
    xor di,di
    xor al,al
.next:
    mov bx,ax           ; column = low 5 bits, row = bits 5-7
    xor bh,bh
    mov bl,al
    and bl,1Fh
    shl bx,1
    mov di,bx
    mov bl,al
    shr bl,5
    xor bh,bh
    push ax
    mov ax,160
    mul bx
    add di,ax
    pop ax
    stosw
    inc al
    jnz .next
    push ds
    xor ax,ax
    mov ds,ax
    mov dx,[46Ch]
    add dx,4
.wait:
    sti
    hlt
    cmp dx,[46Ch]
    jns .wait
    pop ds
    ret
