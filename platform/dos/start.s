# Start-up code and interrupt handlers of the .COM build. The C++ code is 32-bit code
# running in real mode (g++ -m16): it is called with calll, and the upper half of ESP
# is zero. What runs before the processor is known to be a 386, and what a smaller
# machine gets instead, is 8086 code (the assembler refuses anything else there).
	.code16
	.section .text.start,"ax"
	.globl _start
_start:
	.arch i8086
	# The processor. Bits 12-15 of FLAGS are always set on an 8086, 8088 or 80186, and
	# always clear on a 286 in real mode; a 386 can set bits 12-14 (IOPL and NT).
	pushf
	popw %cx                  # the flags as they are
	movw %cx, %ax
	andw $0x0FFF, %ax
	pushw %ax
	popf
	pushf
	popw %ax
	andw $0xF000, %ax
	cmpw $0xF000, %ax
	je old_processor
	movw %cx, %ax
	orw $0x7000, %ax
	pushw %ax
	popf
	pushf
	popw %ax
	pushw %cx
	popf                      # the flags back as they were
	testw $0x7000, %ax
	jz old_processor
	# DOS must have given the program a whole 64 KiB segment: PSP word 2 is the
	# segment past the program's memory.
memory_test:
	movw %cs, %ax
	movw 2, %bx
	subw %ax, %bx
	cmpw $0x1000, %bx
	jb no_memory
	.arch i386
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

	.arch i8086
old_processor:
	movw $cpu_text, %dx
	movw $cpu_text_end - cpu_text, %cx
	call write_out
	movw $0x4CFF, %ax
	int $0x21

# Less than the whole segment: the fatal report for "Out of memory", as the core gives
# it, made from the loaded image alone (the .bss, the heap and the stack may lie past the
# memory DOS gave), on a stack inside that memory (BX paragraphs from CS).
no_memory:
	movb $4, %cl
	shlw %cl, %bx
	decw %bx
	decw %bx
	cmpw %bx, %sp
	jbe 1f
	movw %bx, %sp
1:	movw %cs, %ax
	movw $report_address, %di
	call hex4
	movw $memory_test, %ax
	movw $report_address + 5, %di
	call hex4
	movw $report_start, %dx
	movw $report_pad_end - 8 - report_start, %cx
	call write_out
	# The module name, padded with spaces to 8 characters.
	movw $kToolModule, %si
	xorw %cx, %cx
2:	cmpb $0, (%si)
	je 3f
	incw %si
	incw %cx
	cmpw $8, %cx
	jb 2b
3:	pushw %cx
	movw $kToolModule, %dx
	call write_out
	popw %cx
	movw $8, %ax              # then the spaces that fill it, and the rest of the line
	subw %cx, %ax
	movw $report_pad_end, %dx
	subw %ax, %dx
	movw $report_end - report_pad_end, %cx
	addw %ax, %cx
	call write_out
	# On the console (standard input and output both) it waits for a key.
	movw $0, %bx
	call is_console
	jz 5f
	movw $1, %bx
	call is_console
	jz 5f
	movw $key_text, %dx
	movw $key_text_end - key_text - 2, %cx
	call write_out
	call discard_keys
	xorb %ah, %ah
	int $0x16
	call discard_keys
	movw $key_text_end - 2, %dx
	movw $2, %cx
	call write_out
5:	movw $0x4CFF, %ax
	int $0x21

# CX bytes at DS:DX to standard output.
write_out:
	movw $1, %bx
	movb $0x40, %ah
	int $0x21
	ret

# AX as four upper-case hexadecimal digits at DS:DI.
hex4:
	movw $4, %cx
1:	pushw %cx
	movb $4, %cl
	rolw %cl, %ax
	popw %cx
	movb %al, %bl
	andb $0x0F, %bl
	addb $'0', %bl
	cmpb $'9', %bl
	jbe 2f
	addb $'A' - '0' - 10, %bl
2:	movb %bl, (%di)
	incw %di
	loop 1b
	ret

# ZF clear when handle BX is the console: a character device that is console input or
# output, as IOCTL 4400h reports it.
is_console:
	movw $0x4400, %ax
	int $0x21
	jc 1f
	testb $0x80, %dl
	jz 1f
	testb $0x03, %dl
	ret
1:	xorw %ax, %ax
	ret

# Keys typed ahead, read and thrown away (int 16h 01h, 00h).
discard_keys:
	movb $0x01, %ah
	int $0x16
	jz 1f
	xorb %ah, %ah
	int $0x16
	jmp discard_keys
1:	ret

cpu_text:
	.ascii "This program needs a 386 or later processor\r\n"
cpu_text_end:
report_start:
	.ascii "\r\nOut of memory in module "
	.ascii "        "
report_pad_end:
	.ascii " at address "
report_address:
	.ascii "0000:0000\r\n"
report_end:
key_text:
	.ascii "\r\nHit any key to return to system\r\n"
key_text_end:
	.arch i386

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
