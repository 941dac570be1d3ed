# Start-up code and interrupt handlers of the .COM build. The C++ code is 32-bit code
# running in real mode (g++ -m16): it is called with calll, and the upper half of ESP
# is zero.
	.code16
	.section .text.start,"ax"
	.globl _start
_start:
	# DOS must have given the program a whole 64 KiB segment: PSP word 2 is the
	# segment past the program's memory.
	movw %cs, %ax
	movw 2, %bx
	subw %ax, %bx
	cmpw $0x1000, %bx
	jb no_memory
	xorl %esp, %esp
	movw $0xFFFC, %sp
	cld
	# Clear .bss.
	movw $__bss_start, %di
	movw $__bss_end, %cx
	subw %di, %cx
	xorb %al, %al
	rep stosb
	# Copy the command tail (PSP:80h) before anything can use the default DTA there.
	movw $0x80, %si
	movw $dos_command_tail, %di
	movw $128, %cx
	rep movsb
	# Constructors of globals.
	movw $__init_array_start, %si
1:	cmpw $__init_array_end, %si
	jae 2f
	pushw %si
	movl (%si), %eax
	calll *%eax
	popw %si
	addw $4, %si
	jmp 1b
2:	calll _Z8ToolMainv  # ToolMain()
	movw $0x4C00, %ax
	int $0x21

no_memory:
	movw $no_memory_text, %dx
	movb $0x09, %ah
	int $0x21
	movw $0x4CFF, %ax
	int $0x21
no_memory_text:
	.ascii "Not enough memory\r\n$"

# The int 24h handlers. DOS calls them on its own stack; they switch to a stack of
# the program's (gcc's code assumes SS = DS = CS), call the core with AH and the
# critical-error code (the low byte of DI), and give its answer to DOS in AL.
	.macro CRITICAL name, target
	.globl \name
\name:
	pushw %ds
	pushw %es
	pushal
	movw %ss, %cs:critical_ss
	movl %esp, %cs:critical_esp
	movw %cs, %bx
	movw %bx, %ds
	movw %bx, %es
	movw %bx, %ss
	xorl %esp, %esp
	movw $critical_stack_top, %sp
	movzwl %di, %edi
	andl $0xFF, %edi
	pushl %edi
	movzbl %ah, %eax
	pushl %eax
	calll \target
	movb %al, %cs:critical_answer
	movw %cs:critical_ss, %ss
	movl %cs:critical_esp, %esp
	popal
	popw %es
	popw %ds
	movb %cs:critical_answer, %al
	iret
	.endm

	CRITICAL dos_services_int24, dos_services_critical
	CRITICAL dos_runtime_int24, dos_runtime_critical

	.section .bss
	.globl dos_command_tail
dos_command_tail:
	.skip 128
critical_ss:
	.skip 2
critical_answer:
	.skip 2
critical_esp:
	.skip 4
	.balign 4
critical_stack:
	.skip 1024
critical_stack_top:
