; A 32-bit program (the i386 system-call table) that tries what the
; sandbox refuses: its exit code is the number of calls that did not fail
; with EPERM, 0 when every one was refused. Assembled with nasm as an
; ELF object and linked with ld -m elf_i386; no C library.
        bits 32
        global _start

        section .data
calls:  ; number, ebx, ecx, edx
        dd 288, 0, -3, 0            ; keyctl(KEYCTL_GET_KEYRING_ID, session keyring)
        dd 310, 0x10000000, 0, 0    ; unshare(CLONE_NEWUSER)
        dd 26, 0, 0, 0              ; ptrace(PTRACE_TRACEME)
        dd 21, 0, 0, 0              ; mount(0, 0, 0)
        dd 374, 0, 0, 0             ; userfaultfd(0)
        dd 425, 1, 0, 0             ; io_uring_setup(1, 0)
        dd 336, 0, 0, 0             ; perf_event_open(0, ...)
count   equ ($ - calls) / 16

        section .text
_start:
        xor edi, edi                ; calls not refused
        mov esi, calls
        mov ebp, count
.next:  mov eax, [esi]
        mov ebx, [esi + 4]
        mov ecx, [esi + 8]
        mov edx, [esi + 12]
        int 0x80
        cmp eax, -1                 ; -EPERM
        je .refused
        inc edi
.refused:
        add esi, 16
        dec ebp
        jnz .next
        mov eax, 1                  ; exit(edi)
        mov ebx, edi
        int 0x80
