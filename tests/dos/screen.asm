; Draws through the BIOS and straight into video memory in several colours, with code page 437
; box characters, and puts the cursor at row 12, column 33. Waits for a key unless it was given
; an argument. Ends with error level 0.
org 100h
    mov ax,3
    int 10h
    mov si,bios_text          ; "BIOS" in yellow on blue through the BIOS, one char at a time
    mov dx,0000h
.bios:
    lodsb
    or al,al
    jz .direct
    push ax
    mov ah,2
    xor bh,bh
    int 10h
    pop ax
    mov ah,9
    mov bl,1Eh
    mov cx,1
    int 10h
    inc dl
    jmp .bios
.direct:
    mov ax,0B800h             ; a box of white on red at rows 2-4, columns 10-13
    mov es,ax
    mov si,box
    mov di,(2*80+10)*2
    mov bx,3
.row:
    mov cx,4
.cell:
    lodsb
    mov ah,4Fh
    stosw
    loop .cell
    add di,(80-4)*2
    dec bx
    jnz .row
    mov si,green_text         ; light green on black at row 6
    mov di,(6*80)*2
.green:
    lodsb
    or al,al
    jz .cursor
    mov ah,0Ah
    stosw
    jmp .green
.cursor:
    mov ah,2
    xor bh,bh
    mov dx,0C21h
    int 10h
    cmp byte [80h],0
    jne .done
    xor ah,ah
    int 16h
.done:
    mov ax,4C00h
    int 21h

bios_text db 'BIOS',0
box db 0C9h,0CDh,0CDh,0BBh, 0BAh,'O','K',0BAh, 0C8h,0CDh,0CDh,0BCh
green_text db 'GREEN',0
