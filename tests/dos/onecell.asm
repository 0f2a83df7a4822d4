; For the benchmarks: each key changes one cell (the character at row 12, column 40 counts up);
; Esc ends it.
org 100h
    mov ax,3
    int 10h
    mov ah,1                  ; no cursor, so that only the changes make frames
    mov cx,2000h
    int 10h
    mov ax,0B800h
    mov es,ax
    mov byte [es:(12*80+40)*2],'0'
.next:
    xor ah,ah
    int 16h
    cmp al,27
    je .done
    inc byte [es:(12*80+40)*2]
    jmp .next
.done:
    mov ax,4C00h
    int 21h
