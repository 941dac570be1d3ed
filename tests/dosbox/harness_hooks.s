# The test harness's interrupt hooks (int 16h and int 21h) and its EXEC. The hooks
# run on the caller's stack and reach the harness's data through CS.
	.code16
	.text

# int 16h: scripted keys. A key is handed over only after the program has seen an
# empty buffer since the last one (so the discard of typed-ahead keys cannot take
# it), unless it is marked as typed ahead. With no key left, function 00h gives 0.
	.globl harness_int16
harness_int16:
	cmpb $0x01, %ah
	je 10f
	cmpb $0x00, %ah
	je 20f
	ljmp *%cs:harness_old16
10:	# peek
	call next_key_ready
	jc 11f
	movw %cs:harness_key_ax, %ax
	# ZF clear: a key is waiting
	pushw %bp
	movw %sp, %bp
	andw $0xFFBF, 6(%bp)
	popw %bp
	iret
11:	movb $1, %cs:harness_seen_empty
	pushw %bp
	movw %sp, %bp
	orw $0x0040, 6(%bp)
	popw %bp
	iret
20:	# read
	call next_key_ready
	jc 21f
	movw %cs:harness_key_ax, %ax
	movb $0, %cs:harness_seen_empty
	incw %cs:harness_key_index
	iret
21:	xorw %ax, %ax            # nothing left to give: a key with no code
	movb $1, %cs:harness_seen_empty
	iret

# CF clear when the next key may be handed over now; it is then in harness_key_ax.
next_key_ready:
	pushw %bx
	movw %cs:harness_key_index, %bx
	cmpw %cs:harness_key_count, %bx
	jae 2f
	shlw $1, %bx
	movw %cs:harness_keys(%bx), %ax
	movw %ax, %cs:harness_key_ax
	shrw $1, %bx
	testb $1, %cs:harness_typed_ahead(%bx)
	jnz 1f
	cmpb $0, %cs:harness_seen_empty
	je 2f
1:	popw %bx
	clc
	ret
2:	popw %bx
	stc
	ret

# int 21h: on the chosen call, a plain DOS error code, or a critical error as DOS raises it: int 24h with AH
# (ignore, retry and fail allowed), AL the drive, DI the error code; 59h inside the
# handler reports the scripted extended error. Ignore returns success, anything
# else failure with access denied. Function 30h can be made to report DOS 2.
	.globl harness_int21
harness_int21:
	cmpb $0, %cs:harness_in_critical
	je 1f
	cmpb $0x59, %ah
	jne 1f
	movw %cs:harness_extended, %ax
	xorw %bx, %bx
	xorw %cx, %cx
	iret
1:	cmpb $0x30, %ah
	jne 2f
	cmpb $0, %cs:harness_dos2
	je 2f
	movw $0x0002, %ax
	xorw %bx, %bx
	xorw %cx, %cx
	iret
2:	cmpb %cs:harness_fault_function, %ah
	jne 9f
	cmpw $0, %cs:harness_fault_left
	je 9f
	decw %cs:harness_fault_left
	jnz 9f
	# The chosen call, failed with a plain DOS error code: carry set, the code in AX.
	cmpb $0, %cs:harness_fault_plain
	je 5f
	xorw %ax, %ax
	movb %cs:harness_fault_code, %al
	stc
	lret $2
	# Or the critical error raised instead of doing it.
5:
	pushw %ds
	pushw %es
	pushw %bx
	pushw %cx
	pushw %dx
	pushw %si
	pushw %di
	pushw %bp
	movb $1, %cs:harness_in_critical
	xorw %di, %di
	movb %cs:harness_fault_code, %al
	movb %al, %cs:harness_raised
	movw %ax, %di
	andw $0x00FF, %di
	movb $0x38, %ah
	cmpb $0x40, %cs:harness_fault_function
	jne 3f
	orb $0x01, %ah
3:	movb $2, %al
	movw %cs, %bp
	movw $harness_device, %si
	int $0x24
	movb $0, %cs:harness_in_critical
	popw %bp
	popw %di
	popw %si
	popw %dx
	popw %cx
	popw %bx
	popw %es
	popw %ds
	cmpb $0, %al
	jne 4f
	xorw %ax, %ax
	clc
	lret $2
4:	movw $5, %ax
	stc
	lret $2
9:	ljmp *%cs:harness_old21

# uint16_t harness_exec(const char* path, void* block): EXEC (4B00h); gives AX with
# the carry flag in bit 16 of the result, or the child's exit code from 4Dh.
	.globl harness_exec
harness_exec:
	pushl %ebp
	movl %esp, %ebp
	pushl %ebx
	pushl %esi
	pushl %edi
	pushw %ds
	pushw %es
	movw %ss, %cs:exec_ss
	movl %esp, %cs:exec_esp
	movw 8(%bp), %dx
	movw 12(%bp), %bx
	movw %cs, %ax
	movw %ax, %es
	movw $0x4B00, %ax
	int $0x21
	cli
	movw %cs:exec_ss, %ss
	movl %cs:exec_esp, %esp
	sti
	popw %es
	popw %ds
	jc 1f
	movb $0x4D, %ah
	int $0x21
	xorb %ah, %ah
	movzwl %ax, %eax
	jmp 2f
1:	movzwl %ax, %eax
	orl $0x10000, %eax
2:	popl %edi
	popl %esi
	popl %ebx
	popl %ebp
	retl

# uint32_t harness_trace_exec(const char* path, void* block): as harness_exec, but the
# program is loaded (4B01h) and started here with the trap flag set, so that
# harness_int01 sees every instruction it runs outside interrupt handlers. Its end comes
# back to trace_end through the terminate address in its PSP.
	.globl harness_trace_exec
harness_trace_exec:
	pushl %ebp
	movl %esp, %ebp
	pushl %ebx
	pushl %esi
	pushl %edi
	pushw %ds
	pushw %es
	movw 12(%bp), %bx
	movw %bx, %cs:trace_block
	movw %ss, %cs:exec_ss
	movl %esp, %cs:exec_esp
	movw 8(%bp), %dx
	movw %cs, %ax
	movw %ax, %es
	movw $0x4B01, %ax
	int $0x21
	cli
	movw %cs:exec_ss, %ss
	movl %cs:exec_esp, %esp
	sti
	jc 8f
	movb $0x62, %ah           # the program's PSP, which DOS made the current one
	int $0x21
	movw %bx, %es
	movw $trace_end, %es:0x0A
	movw %cs, %es:0x0C
	# Its registers as DOS starts a program: DS = ES = PSP, SS:SP and CS:IP from the
	# block, AX the first word on that stack.
	movw %cs:trace_block, %si
	movw %cs:0x0E(%si), %cx   # SP
	movw %cs:0x10(%si), %dx   # SS
	movw %cs:0x12(%si), %di   # IP
	movw %cs:0x14(%si), %si   # CS
	movw %di, %cs:trace_last
	movw %si, %cs:trace_last + 2
	movw %bx, %ds
	cli
	movw %dx, %ss
	movw %cx, %sp
	popw %ax
	pushw $0x0302             # IF and TF
	pushw %si
	pushw %di
	iret
trace_end:
	cli
	movw %cs:exec_ss, %ss
	movl %cs:exec_esp, %esp
	sti
	popw %es
	popw %ds
	movb $0x4D, %ah
	int $0x21
	xorb %ah, %ah
	movzwl %ax, %eax
	jmp 9f
8:	popw %es
	popw %ds
	movzwl %ax, %eax
	orl $0x10000, %eax
9:	popl %edi
	popl %esi
	popl %ebx
	popl %ebp
	retl

# int 1 after each instruction of a traced program: when the one that ran was PUSHF, the
# flags it pushed get bits 12-15 as an older processor has them in real mode, all set on
# an 8086 (harness_cpu 1), all clear on a 286 (harness_cpu 2); as they are on this 386
# (harness_cpu 3).
	.globl harness_int01
harness_int01:
	pushw %bp
	movw %sp, %bp
	pushw %ds
	pushw %si
	ldsw %cs:trace_last, %si
	cmpb $0x9C, (%si)
	jne 2f
	cmpb $1, %cs:harness_cpu
	jne 1f
	orw $0xF000, 8(%bp)       # the program's stack: BP, IP, CS and FLAGS, then the pushed word
	jmp 2f
1:	cmpb $2, %cs:harness_cpu
	jne 2f
	andw $0x0FFF, 8(%bp)
2:	movw 2(%bp), %si
	movw %si, %cs:trace_last
	movw 4(%bp), %si
	movw %si, %cs:trace_last + 2
	popw %si
	popw %ds
	popw %bp
	iret

	.section .bss
trace_block: .skip 2
trace_last: .skip 4
	.globl harness_cpu
harness_cpu: .skip 1
exec_ss: .skip 2
exec_esp: .skip 4
	.globl harness_old16, harness_old21, harness_keys, harness_typed_ahead, harness_key_count
	.globl harness_key_index, harness_key_ax, harness_seen_empty, harness_fault_function
	.globl harness_fault_left, harness_fault_code, harness_extended, harness_in_critical
	.globl harness_dos2, harness_raised, harness_fault_plain
harness_old16: .skip 4
harness_old21: .skip 4
harness_keys: .skip 64
harness_typed_ahead: .skip 32
harness_key_count: .skip 2
harness_key_index: .skip 2
harness_key_ax: .skip 2
harness_seen_empty: .skip 1
harness_fault_function: .skip 1
harness_fault_left: .skip 2
harness_fault_code: .skip 1
harness_fault_plain: .skip 1
harness_in_critical: .skip 1
harness_extended: .skip 2
harness_dos2: .skip 1
harness_raised: .skip 1
harness_device: .skip 18
