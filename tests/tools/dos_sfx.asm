; A DOS self-extractor for the tests: a small MZ program that writes the
; files stored behind its own image into the current directory, as a
; kit's self-extracting archives do. For a file that is already there it
; asks "replace NAME?" on standard output and takes the first letter of
; one line of standard input as the answer (Y or y replaces). It finds
; itself through the path DOS puts after its environment.
;
; What is stored behind the image (tests/support/dos_sfx.cpp packs it):
;   "ZSFX", a 16-bit count, then that many records:
;     0, name length, name, 32-bit size, the bytes   a file
;     1, name length, name                           a directory
;     2, 0                                           never ends (a hung program)
;     3, 0, code                                     ends at once with this exit code
; All numbers little-endian. Exit codes: 0 done, 2 cannot open itself,
; 3 nothing stored behind it, 4 a file cannot be made, 5 cut short.
;
; nasm -f bin -o DOS_SFX.EXE dos_sfx.asm

        cpu     8086
        org     0

header:
        db      'MZ'
        dw      image_size % 512        ; bytes in the last page
        dw      (image_size + 511) / 512 ; pages, the header included
        dw      0                       ; no relocations
        dw      header_size / 16        ; header paragraphs
        dw      (bss_size + 15) / 16    ; paragraphs needed beyond the image
        dw      (bss_size + 15) / 16    ; and no more
        dw      0                       ; SS, relative to the image
        dw      stack_top               ; SP
        dw      0                       ; checksum
        dw      start                   ; IP
        dw      0                       ; CS, relative to the image
        dw      0x1C                    ; relocation table (empty)
        dw      0                       ; overlay
        align   16, db 0
header_size equ $ - header

; The image proper: one segment for code, data, buffer and stack, its
; offsets counted from the image's start.
section image follows=.text vstart=0
image:
start:
        mov     ax, ds                  ; DS and ES: the PSP
        mov     bx, cs
        mov     ds, bx
        mov     [psp], ax

        ; The program's own path: after the environment's double zero and
        ; a word count.
        mov     es, ax
        mov     es, [es:0x2C]
        xor     di, di
.env:   cmp     word [es:di], 0
        je      .envend
        inc     di
        jmp     .env
.envend:
        add     di, 4
        push    ds
        push    es
        pop     ds
        mov     dx, di
        mov     ax, 0x3D00              ; open for reading
        int     0x21
        pop     ds
        mov     bl, 2
        jc      quit_bl
        mov     [self], ax

        ; What is stored starts where the image ends.
        mov     bx, ax
        mov     dx, image_size % 65536
        mov     cx, image_size / 65536
        mov     ax, 0x4200
        int     0x21
        mov     cx, 6
        call    read_self
        mov     bl, 3
        jc      quit_bl
        cmp     word [buffer], 'ZS'
        jne     quit_bl
        cmp     word [buffer + 2], 'FX'
        jne     quit_bl
        mov     ax, [buffer + 4]
        mov     [count], ax

next_record:
        cmp     word [count], 0
        je      done
        dec     word [count]
        mov     cx, 2
        call    read_self
        jc      short_read
        mov     al, [buffer]
        mov     [kind], al
        mov     cl, [buffer + 1]
        xor     ch, ch
        mov     [name_len], cx
        jcxz    .named
        mov     dx, name
        call    read_into
        jc      short_read
.named:
        mov     bx, [name_len]
        mov     byte [name + bx], 0
        mov     al, [kind]
        cmp     al, 0
        je      a_file
        cmp     al, 1
        je      a_directory
        cmp     al, 2
        je      hang
        cmp     al, 3
        je      exit_with
        jmp     short_read

hang:
        sti
.wait:  hlt
        jmp     .wait

exit_with:
        mov     cx, 1
        call    read_self
        jc      short_read
        mov     bl, [buffer]
        jmp     quit_bl

a_directory:
        mov     dx, name
        mov     ah, 0x39
        int     0x21                    ; already there is as good
        mov     si, msg_dir
        call    say_with_name
        jmp     next_record

a_file:
        mov     cx, 4
        call    read_self
        jc      short_read
        mov     ax, [buffer]
        mov     [size_lo], ax
        mov     ax, [buffer + 2]
        mov     [size_hi], ax

        mov     dx, name
        mov     ax, 0x4300              ; attributes: is it there?
        int     0x21
        jc      .write
        mov     si, msg_replace
        call    say_with_name
        call    read_answer
        cmp     al, 'Y'
        je      .write
        cmp     al, 'y'
        je      .write
        mov     si, msg_kept
        call    say_with_name
        mov     bx, [self]
        mov     dx, [size_lo]
        mov     cx, [size_hi]
        mov     ax, 0x4201              ; past its bytes
        int     0x21
        jmp     next_record

.write:
        mov     dx, name
        xor     cx, cx
        mov     ah, 0x3C                ; create or truncate
        int     0x21
        mov     bl, 4
        jc      quit_bl
        mov     [out], ax
.copy:  mov     ax, [size_lo]
        or      ax, [size_hi]
        jz      .closed
        mov     cx, buffer_size
        cmp     word [size_hi], 0
        jne     .chunk
        cmp     [size_lo], cx
        jae     .chunk
        mov     cx, [size_lo]
.chunk: push    cx
        call    read_self
        pop     cx
        jc      short_read
        sub     [size_lo], cx
        sbb     word [size_hi], 0
        mov     bx, [out]
        mov     dx, buffer
        mov     ah, 0x40
        int     0x21
        mov     bl, 4
        jc      quit_bl
        cmp     ax, cx
        jne     quit_bl
        jmp     .copy
.closed:
        mov     bx, [out]
        mov     ah, 0x3E
        int     0x21
        mov     si, msg_extracted
        call    say_with_name
        jmp     next_record

done:
        mov     bl, 0
        jmp     quit_bl
short_read:
        mov     bl, 5
quit_bl:
        mov     al, bl
        mov     ah, 0x4C
        int     0x21

; Reads CX bytes of itself into the buffer; CF set when fewer came.
read_self:
        mov     dx, buffer
; The same into DS:DX.
read_into:
        mov     bx, [self]
        push    cx
        mov     ah, 0x3F
        int     0x21
        pop     cx
        jc      .out
        cmp     ax, cx
        je      .out
        stc
.out:   ret

; One line of standard input; AL its first letter (0 at its end).
read_answer:
        mov     byte [answer], 0
.next:  mov     bx, 0
        mov     cx, 1
        mov     dx, letter
        mov     ah, 0x3F
        int     0x21
        jc      .end
        cmp     ax, 0
        je      .end
        mov     al, [letter]
        cmp     al, 10
        je      .end
        cmp     al, 13
        je      .next
        cmp     byte [answer], 0
        jne     .next
        mov     [answer], al
        jmp     .next
.end:   mov     al, [answer]
        ret

; Writes the text at SI (length in its first byte), the name, and CR LF
; on standard output.
say_with_name:
        xor     ch, ch
        mov     cl, [si]
        lea     dx, [si + 1]
        call    say
        mov     dx, name
        mov     cx, [name_len]
        call    say
        mov     dx, crlf
        mov     cx, 2
; CX bytes at DS:DX onto standard output.
say:
        mov     bx, 1
        mov     ah, 0x40
        int     0x21
        ret

msg_extracted:  db 12, 'extracting: '
msg_replace:    db 9, 'replace? '
msg_kept:       db 6, 'kept: '
msg_dir:        db 11, 'directory: '
crlf:           db 13, 10

image_size equ header_size + ($ - image)

; Uninitialised: not in the file, made by DOS beyond the image.
section .bss nobits vfollows=image
bss_start:
psp:            resw 1
self:           resw 1
out:            resw 1
count:          resw 1
name_len:       resw 1
size_lo:        resw 1
size_hi:        resw 1
kind:           resb 1
answer:         resb 1
letter:         resb 1
name:           resb 257
buffer_size     equ 4096
buffer:         resb buffer_size
                resb 1024
stack_top:
bss_size equ $ - bss_start
