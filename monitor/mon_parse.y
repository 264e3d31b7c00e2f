/* The monitor's command grammar. A command runs when its rule is reduced,
 * so the commands of a line run one after the other while the line is
 * parsed; a syntax error stops the line there (the commands before it have
 * run). Every line the scanner sees ends with a line feed (TRAIL).
 *
 * Two things the scanner relies on:
 * - Token numbers: the tokens are declared in one fixed order from 258,
 *   and the command table holds these numbers.
 * - Default reductions: the address of an "a" command is reduced before
 *   the next token is read, so its action can switch the scanner to the
 *   assembler state in time for the first mnemonic.
 *
 * Error rules stop the parse with a code (mon_parse_stop_code); the
 * report is printed by mon_parse_and_execute. Token texts of a failing
 * line are released by the destructors.
 */
%define api.prefix {mon_}

%code requires {
#include "monitor/mon_internal.h"
}

%code {
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/util.h"
#include "monitor/mon_command.h"
#include "monitor/mon_ops.h"

int mon_lex();
static void mon_error(const char *) {}

static int mon_parse_stop_code;

#define MON_STOP(code)                 \
    do {                               \
        mon_parse_stop_code = (code);  \
        YYABORT;                       \
    } while (0)

/* No addressing mode has this number: the assembler refuses it. */
static const int MON_ASM_MODE_INVALID = 0x7f;

static int mon_asm_operand(int small_mode, int large_mode, int n)
{
    unsigned int u = (unsigned int)n;
    if (u > 0xffff)
        return MON_ASM_MODE_INVALID << 16;
    return ((u <= 0xff ? small_mode : large_mode) << 16) | (int)u;
}

/* Expressions wrap in 32 bits. */
static int mon_wrap(long long v)
{
    return (int)(unsigned int)(unsigned long long)v;
}

static ConditionNode *mon_new_cond(int op, ConditionNode *left, ConditionNode *right)
{
    ConditionNode *c = (ConditionNode *)xcalloc(1, sizeof(ConditionNode));
    c->op = op;
    c->child1 = left;
    c->child2 = right;
    return c;
}

/* An address ends the "a" command's first part: the rest of the line is
   read in the assembler state. */
static void mon_address_seen()
{
    if (mon_lex_assemble_pending()) {
        mon_state.asm_mode = 1;
        mon_lex_request_reset();
    }
}

static int mon_guess_base(int kind);

/* A checkpoint number: decimal, and never negative (-1 would mean all). */
static int mon_guess_decimal(char *text, int *value)
{
    int rc = mon_number_from_digits(text, 10, value);
    free(text);
    return rc < 0 || *value < 0 ? -1 : 0;
}

static int mon_guess_default(int kind, char *text, int *value)
{
    int rc = mon_number_from_digits(text, mon_guess_base(kind), value);
    free(text);
    return rc;
}
}

%union {
    int i;
    char *str;
    ConditionNode *cond;
}

%token <i> H_NUMBER D_NUMBER O_NUMBER B_NUMBER
%token CONVERT_OP B_DATA
%token <str> D_NUMBER_GUESS O_NUMBER_GUESS B_NUMBER_GUESS
%token TRAIL BAD_CMD
%token <i> MEM_OP
%token IF MEM_COMP MEM_DISK8 MEM_DISK9 CMD_SEP REG_ASGN_SEP EQUALS
%token CMD_SIDEFX CMD_RETURN CMD_BLOCK_READ CMD_BLOCK_WRITE CMD_UP CMD_DOWN
%token CMD_LOAD CMD_SAVE CMD_VERIFY CMD_IGNORE CMD_HUNT CMD_FILL CMD_MOVE
%token CMD_GOTO CMD_REGISTERS CMD_READSPACE CMD_WRITESPACE CMD_RADIX
%token CMD_MEM_DISPLAY CMD_BREAK CMD_TRACE CMD_IO CMD_BRMON CMD_COMPARE
%token CMD_DUMP CMD_UNDUMP CMD_EXIT CMD_DELETE CMD_CONDITION CMD_COMMAND
%token CMD_ASSEMBLE CMD_DISASSEMBLE CMD_NEXT CMD_STEP CMD_PRINT CMD_DEVICE
%token CMD_HELP CMD_WATCH CMD_DISK CMD_SYSTEM CMD_QUIT CMD_CHDIR CMD_BANK
%token CMD_LOAD_LABELS CMD_SAVE_LABELS CMD_ADD_LABEL CMD_DEL_LABEL
%token CMD_SHOW_LABELS CMD_RECORD CMD_STOP CMD_PLAYBACK CMD_CHAR_DISPLAY
%token CMD_SPRITE_DISPLAY CMD_TEXT_DISPLAY CMD_ENTER_DATA CMD_ENTER_BIN_DATA
%token CMD_BLOAD CMD_BSAVE CMD_SCREEN CMD_UNTIL CMD_CPU
%token L_PAREN R_PAREN ARG_IMMEDIATE REG_A REG_X REG_Y COMMA INST_SEP
%token REG_B REG_C REG_D REG_E REG_H REG_L
%token REG_AF REG_BC REG_DE REG_HL REG_IX REG_IY REG_SP
%token REG_IXH REG_IXL REG_IYH REG_IYL
%token CPUTYPE_6502 CPUTYPE_Z80
%token <str> STRING FILENAME R_O_L OPCODE LABEL BANKNAME CPUTYPE
%token <i> REGISTER COMPARE_OP RADIX_TYPE INPUT_SPEC
%token CMD_CHECKPT_ON CMD_CHECKPT_OFF
%token <i> TOGGLE

%type <i> opt_mem_op register opt_count breakpt_num opt_address address opt_memspace memspace
%type <i> memloc memaddr expression value d_number guess_default number asm_operand_mode
%type <str> rest_of_line opt_bankname filename
%type <cond> cond_expr compare_operand

%destructor { free($$); } <str>
%destructor { mon_delete_conditional($$); } <cond>

%left '+' '-'
%left '*' '/'
%left COMPARE_OP

%start top_level

%%

top_level
    : command_list
    | assembly_instruction TRAIL
    | TRAIL
      {
          mon_state.asm_mode = 0;
          mon_lex_request_reset();
      }
    ;

command_list
    : command
    | command_list command
    ;

end_cmd
    : CMD_SEP
    | TRAIL
    | error { MON_STOP(6); }
    ;

command
    : machine_state_rules
    | symbol_table_rules
    | memory_rules
    | asm_rules
    | checkpoint_rules
    | checkpoint_control_rules
    | monitor_state_rules
    | monitor_misc_rules
    | disk_rules
    | cmd_file_rules
    | data_entry_rules
    | BAD_CMD { MON_STOP(4); }
    ;

machine_state_rules
    : CMD_BANK opt_memspace opt_bankname end_cmd { mon_bank($2, $3); free($3); }
    | CMD_GOTO address end_cmd { mon_jump((unsigned int)$2); }
    | CMD_IO end_cmd { mon_display_io_regs(); }
    | CMD_CPU CPUTYPE end_cmd { mon_set_cpu_type($2); free($2); }
    | CMD_RETURN end_cmd { mon_instruction_return(); }
    | CMD_DUMP filename end_cmd { mon_dump($2); free($2); }
    | CMD_UNDUMP filename end_cmd { mon_undump($2); free($2); }
    | CMD_STEP opt_count end_cmd { mon_instructions_step($2); }
    | CMD_NEXT opt_count end_cmd { mon_instructions_next($2); }
    | CMD_UP opt_count end_cmd { mon_stack_up($2); }
    | CMD_DOWN opt_count end_cmd { mon_stack_down($2); }
    | CMD_SCREEN end_cmd { mon_show_screen(); }
    | CMD_REGISTERS end_cmd { mon_state.current_cpu.register_print(mon_state.default_memspace); }
    | CMD_REGISTERS memspace end_cmd { mon_state.current_cpu.register_print($2); }
    | CMD_REGISTERS reg_list end_cmd
    ;

rest_of_line
    : R_O_L
    ;

opt_bankname
    : BANKNAME
    | %empty { $$ = nullptr; }
    ;

filename
    : FILENAME
    | error
      {
          $$ = nullptr;
          MON_STOP(9);
      }
    ;

opt_mem_op
    : MEM_OP
    | %empty { $$ = 2; }
    ;

register
    : REGISTER { $$ = (int)mon_new_addr(mon_state.default_memspace, (unsigned int)$1); }
    | memspace REGISTER { $$ = (int)mon_new_addr($1, (unsigned int)$2); }
    ;

reg_list
    : reg_list REG_ASGN_SEP reg_asgn
    | reg_asgn
    ;

reg_asgn
    : register EQUALS number
      {
          mon_state.current_cpu.register_set(mon_addr_space((unsigned int)$1), (int)mon_addr_location((unsigned int)$1),
                                             (WORD)($3 & 0xffff));
      }
    ;

symbol_table_rules
    : CMD_LOAD_LABELS opt_memspace filename end_cmd { mon_playback_init($3, 1); free($3); }
    | CMD_SAVE_LABELS opt_memspace filename end_cmd { mon_save_symbol_table($2, $3); free($3); }
    | CMD_ADD_LABEL address LABEL end_cmd { mon_add_label((unsigned int)$2, $3); free($3); }
    | CMD_DEL_LABEL opt_memspace LABEL end_cmd { mon_remove_label($2, $3); free($3); }
    | CMD_SHOW_LABELS opt_memspace end_cmd { mon_print_symbol_table($2); }
    ;

asm_rules
    : CMD_ASSEMBLE address { mon_start_assemble_mode((unsigned int)$2); } post_assemble end_cmd
    | CMD_ASSEMBLE address end_cmd { mon_start_assemble_mode((unsigned int)$2); }
    | CMD_DISASSEMBLE address opt_address end_cmd { mon_disassemble_lines((unsigned int)$2, (unsigned int)$3); }
    | CMD_DISASSEMBLE end_cmd { mon_disassemble_lines(MONITOR_NO_ADDRESS, MONITOR_NO_ADDRESS); }
    ;

memory_rules
    : CMD_MOVE address address address end_cmd
      { mon_memory_move((unsigned int)$2, (unsigned int)$3, (unsigned int)$4); }
    | CMD_COMPARE address address address end_cmd
      { mon_memory_compare((unsigned int)$2, (unsigned int)$3, (unsigned int)$4); }
    | CMD_FILL address address data_list end_cmd { mon_memory_fill((unsigned int)$2, (unsigned int)$3); }
    | CMD_HUNT address address data_list end_cmd { mon_memory_hunt((unsigned int)$2, (unsigned int)$3); }
    | CMD_MEM_DISPLAY RADIX_TYPE address opt_address end_cmd
      { mon_memory_display($2, (unsigned int)$3, (unsigned int)$4); }
    | CMD_MEM_DISPLAY address opt_address end_cmd
      { mon_memory_display(mon_state.default_radix, (unsigned int)$2, (unsigned int)$3); }
    | CMD_MEM_DISPLAY end_cmd { mon_memory_display(mon_state.default_radix, MONITOR_NO_ADDRESS, MONITOR_NO_ADDRESS); }
    | CMD_CHAR_DISPLAY address opt_address end_cmd
      { mon_memory_display_data((unsigned int)$2, (unsigned int)$3, 8, 8); }
    | CMD_CHAR_DISPLAY end_cmd { mon_memory_display_data(MONITOR_NO_ADDRESS, MONITOR_NO_ADDRESS, 8, 8); }
    | CMD_SPRITE_DISPLAY address opt_address end_cmd
      { mon_memory_display_data((unsigned int)$2, (unsigned int)$3, 24, 21); }
    | CMD_SPRITE_DISPLAY end_cmd { mon_memory_display_data(MONITOR_NO_ADDRESS, MONITOR_NO_ADDRESS, 24, 21); }
    | CMD_TEXT_DISPLAY address opt_address end_cmd { mon_memory_display(e_text, (unsigned int)$2, (unsigned int)$3); }
    | CMD_TEXT_DISPLAY end_cmd { mon_memory_display(e_text, MONITOR_NO_ADDRESS, MONITOR_NO_ADDRESS); }
    ;

checkpoint_rules
    : CMD_BREAK address opt_address end_cmd
      { mon_breakpoint_add_checkpoint((unsigned int)$2, (unsigned int)$3, 0, 0, 0, 0); }
    | CMD_UNTIL address opt_address end_cmd
      { mon_breakpoint_add_checkpoint((unsigned int)$2, (unsigned int)$3, 0, 0, 0, 1); }
    | CMD_BREAK address opt_address IF cond_expr end_cmd
      {
          int number = mon_breakpoint_add_checkpoint((unsigned int)$2, (unsigned int)$3, 0, 0, 0, 0);
          mon_set_checkpoint_condition(number, $5);
      }
    | CMD_WATCH opt_mem_op address opt_address end_cmd
      {
          mon_breakpoint_add_checkpoint((unsigned int)$3, (unsigned int)$4, 0, $2 == 0 || $2 == 2,
                                        $2 == 1 || $2 == 2, 0);
      }
    | CMD_TRACE address opt_address end_cmd
      { mon_breakpoint_add_checkpoint((unsigned int)$2, (unsigned int)$3, 1, 0, 0, 0); }
    | CMD_BREAK end_cmd { mon_print_all_checkpoints(); }
    | CMD_UNTIL end_cmd { mon_print_all_checkpoints(); }
    | CMD_TRACE end_cmd { mon_print_all_checkpoints(); }
    | CMD_WATCH end_cmd { mon_print_all_checkpoints(); }
    ;

checkpoint_control_rules
    : CMD_CHECKPT_ON breakpt_num end_cmd { mon_switch_checkpoint(1, $2); }
    | CMD_CHECKPT_OFF breakpt_num end_cmd { mon_switch_checkpoint(0, $2); }
    | CMD_IGNORE breakpt_num opt_count end_cmd { mon_set_ignore_count($2, $3); }
    | CMD_DELETE breakpt_num end_cmd { mon_delete_checkpoint($2); }
    | CMD_DELETE end_cmd { mon_delete_checkpoint(-1); }
    | CMD_CONDITION breakpt_num IF cond_expr end_cmd { mon_set_checkpoint_condition($2, $4); }
    | CMD_COMMAND breakpt_num STRING end_cmd { mon_set_checkpoint_command($2, $3); free($3); }
    | CMD_COMMAND breakpt_num error { MON_STOP(12); }
    ;

monitor_state_rules
    : CMD_SIDEFX TOGGLE end_cmd { mon_set_sidefx($2); }
    | CMD_SIDEFX end_cmd { mon_print_sidefx(); }
    | CMD_RADIX RADIX_TYPE end_cmd { mon_set_radix($2); }
    | CMD_RADIX end_cmd { mon_print_radix(); }
    | CMD_DEVICE memspace end_cmd { mon_set_default_device($2); }
    ;

monitor_misc_rules
    : CMD_QUIT end_cmd
      {
          mon_state.exit_request = 2;
          YYACCEPT;
      }
    | CMD_EXIT end_cmd
      {
          mon_state.exit_request = 1;
          YYACCEPT;
      }
    | CMD_DISK rest_of_line end_cmd { mon_execute_disk_command($2); free($2); }
    | CMD_PRINT expression end_cmd { mon_out("\t%d\n", $2); }
    | CMD_HELP end_cmd { mon_print_help(nullptr); }
    | CMD_HELP rest_of_line end_cmd { mon_print_help($2); free($2); }
    | CMD_SYSTEM rest_of_line end_cmd { mon_system_command($2); free($2); }
    | CONVERT_OP expression end_cmd { mon_print_convert($2); }
    | CMD_CHDIR rest_of_line end_cmd { mon_change_dir($2); free($2); }
    ;

disk_rules
    : CMD_LOAD filename opt_address end_cmd { mon_load_file($2, (unsigned int)$3, 0); free($2); }
    | CMD_BLOAD filename opt_address end_cmd { mon_load_file($2, (unsigned int)$3, 1); free($2); }
    | CMD_SAVE filename address address end_cmd
      { mon_save_file($2, (unsigned int)$3, (unsigned int)$4, 0); free($2); }
    | CMD_BSAVE filename address address end_cmd
      { mon_save_file($2, (unsigned int)$3, (unsigned int)$4, 1); free($2); }
    | CMD_VERIFY filename address end_cmd { mon_verify_file($2, (unsigned int)$3); free($2); }
    | CMD_BLOCK_READ expression expression opt_address end_cmd { mon_block_cmd(0, $2, $3, (unsigned int)$4); }
    | CMD_BLOCK_WRITE expression expression address end_cmd { mon_block_cmd(1, $2, $3, (unsigned int)$4); }
    ;

cmd_file_rules
    : CMD_RECORD filename end_cmd { mon_record_commands($2); free($2); }
    | CMD_STOP end_cmd { mon_end_recording(); }
    | CMD_PLAYBACK filename end_cmd { mon_playback_init($2, 0); free($2); }
    ;

data_entry_rules
    : CMD_ENTER_DATA address data_list end_cmd { mon_memory_fill((unsigned int)$2, MONITOR_NO_ADDRESS); }
    | CMD_ENTER_BIN_DATA end_cmd
      {
          std::printf("Not yet.\n");
          std::fflush(stdout);
      }
    ;

opt_count
    : expression
    | %empty { $$ = -1; }
    ;

breakpt_num
    : d_number
    | error { MON_STOP(5); }
    ;

opt_address
    : address
    | %empty { $$ = (int)MONITOR_NO_ADDRESS; }
    ;

address
    : memloc
      {
          $$ = $1;
          mon_address_seen();
      }
    | memspace memloc
      {
          $$ = (int)mon_new_addr($1, (unsigned int)$2);
          mon_address_seen();
      }
    | LABEL
      {
          int a = mon_symbol_table_lookup_addr(e_default_space, $1);
          free($1);
          if (a < 0)
              MON_STOP(13);
          $$ = a;
      }
    ;

opt_memspace
    : memspace
    | %empty { $$ = e_default_space; }
    ;

memspace
    : MEM_COMP { $$ = e_comp_space; }
    | MEM_DISK8 { $$ = e_disk8_space; }
    | MEM_DISK9 { $$ = e_disk9_space; }
    ;

memloc
    : memaddr
      {
          if ((unsigned int)$1 > 0xffff)
              MON_STOP(10);
          $$ = $1;
      }
    ;

memaddr
    : number
    ;

expression
    : expression '+' expression { $$ = mon_wrap((long long)$1 + $3); }
    | expression '-' expression { $$ = mon_wrap((long long)$1 - $3); }
    | expression '*' expression { $$ = mon_wrap((long long)$1 * $3); }
    | expression '/' expression
      {
          if ($3 == 0)
              $$ = 1;
          else if ($1 == INT_MIN && $3 == -1)
              $$ = INT_MIN;
          else
              $$ = $1 / $3;
      }
    | '(' expression ')' { $$ = $2; }
    | '(' expression error { MON_STOP(7); }
    | value
    ;

cond_expr
    : cond_expr COMPARE_OP cond_expr { $$ = mon_new_cond($2, $1, $3); }
    | cond_expr COMPARE_OP error
      {
          mon_delete_conditional($1);
          $$ = nullptr;
          MON_STOP(8);
      }
    | L_PAREN cond_expr R_PAREN
      {
          $$ = $2;
          $$->is_parenthized = 1;
      }
    | L_PAREN cond_expr error
      {
          mon_delete_conditional($2);
          $$ = nullptr;
          MON_STOP(7);
      }
    | compare_operand
    ;

compare_operand
    : register
      {
          $$ = mon_new_cond(0, nullptr, nullptr);
          $$->reg_num = (unsigned int)$1;
          $$->is_reg = 1;
      }
    | number
      {
          $$ = mon_new_cond(0, nullptr, nullptr);
          $$->value = $1;
      }
    ;

data_list
    : data_list data_element
    | data_element
    ;

data_element
    : number { mon_add_number_to_buffer($1); }
    | STRING { mon_add_string_to_buffer($1); }
    ;

value
    : number
    | register { $$ = (int)mon_state.current_cpu.register_get(mon_addr_space((unsigned int)$1), (int)mon_addr_location((unsigned int)$1)); }
    ;

d_number
    : D_NUMBER
      {
          if ($1 < 0)
              MON_STOP(14);
          $$ = $1;
      }
    | B_NUMBER_GUESS { if (mon_guess_decimal($1, &$$) < 0) MON_STOP(14); }
    | O_NUMBER_GUESS { if (mon_guess_decimal($1, &$$) < 0) MON_STOP(14); }
    | D_NUMBER_GUESS { if (mon_guess_decimal($1, &$$) < 0) MON_STOP(14); }
    ;

guess_default
    : B_NUMBER_GUESS { if (mon_guess_default(B_NUMBER, $1, &$$) < 0) MON_STOP(14); }
    | O_NUMBER_GUESS { if (mon_guess_default(O_NUMBER, $1, &$$) < 0) MON_STOP(14); }
    | D_NUMBER_GUESS { if (mon_guess_default(D_NUMBER, $1, &$$) < 0) MON_STOP(14); }
    ;

number
    : H_NUMBER
    | D_NUMBER
    | O_NUMBER
    | B_NUMBER
    | guess_default
    ;

assembly_instr_list
    : assembly_instr_list INST_SEP assembly_instruction
    | assembly_instruction INST_SEP assembly_instruction
    | assembly_instruction INST_SEP
    ;

assembly_instruction
    : OPCODE asm_operand_mode
      {
          if (mon_state.current_cpu.assemble)
              mon_state.current_cpu.assemble($1, $2);
          free($1);
      }
    ;

post_assemble
    : assembly_instruction
    | assembly_instr_list { mon_state.asm_mode = 0; }
    ;

asm_operand_mode
    : ARG_IMMEDIATE number { $$ = mon_asm_operand(2, 18, $2); }
    | number { $$ = mon_asm_operand(3, 6, $1); }
    | number COMMA REG_X { $$ = mon_asm_operand(4, 7, $1); }
    | number COMMA REG_Y { $$ = mon_asm_operand(5, 8, $1); }
    | L_PAREN number R_PAREN { $$ = mon_asm_operand(9, 9, $2); }
    | L_PAREN number COMMA REG_X R_PAREN { $$ = mon_asm_operand(10, MON_ASM_MODE_INVALID, $2); }
    | L_PAREN number R_PAREN COMMA REG_Y { $$ = mon_asm_operand(11, MON_ASM_MODE_INVALID, $2); }
    | L_PAREN number R_PAREN COMMA REG_A { $$ = mon_asm_operand(13, 13, $2); }
    | L_PAREN number R_PAREN COMMA REG_HL { $$ = mon_asm_operand(14, 14, $2); }
    | L_PAREN number R_PAREN COMMA REG_IX { $$ = mon_asm_operand(15, 15, $2); }
    | L_PAREN number R_PAREN COMMA REG_IY { $$ = mon_asm_operand(16, 16, $2); }
    | REG_A { $$ = 1 << 16; }
    | REG_B { $$ = 19 << 16; }
    | REG_C { $$ = 20 << 16; }
    | REG_D { $$ = 21 << 16; }
    | REG_E { $$ = 22 << 16; }
    | REG_H { $$ = 23 << 16; }
    | REG_IXH { $$ = 24 << 16; }
    | REG_IYH { $$ = 25 << 16; }
    | REG_L { $$ = 26 << 16; }
    | REG_IXL { $$ = 27 << 16; }
    | REG_IYL { $$ = 28 << 16; }
    | REG_AF { $$ = 29 << 16; }
    | REG_BC { $$ = 30 << 16; }
    | REG_DE { $$ = 31 << 16; }
    | REG_HL { $$ = 32 << 16; }
    | REG_IX { $$ = 33 << 16; }
    | REG_IY { $$ = 34 << 16; }
    | REG_SP { $$ = 35 << 16; }
    | L_PAREN REG_BC R_PAREN { $$ = 36 << 16; }
    | L_PAREN REG_DE R_PAREN { $$ = 37 << 16; }
    | L_PAREN REG_HL R_PAREN { $$ = 38 << 16; }
    | L_PAREN REG_IX R_PAREN { $$ = 39 << 16; }
    | L_PAREN REG_IY R_PAREN { $$ = 40 << 16; }
    | L_PAREN REG_SP R_PAREN { $$ = 41 << 16; }
    | %empty { $$ = 0; }
    ;

%%

static const char *const mon_parse_messages[] = {
    nullptr,
    "Wrong syntax:\n",
    nullptr,
    nullptr,
    "Bad command:\n",
    "Checkpoint number expected:\n",
    "Unexpected token:\n",
    "')' expected:\n",
    "Compare operation missing an operand:\n",
    "Expecting a filename:\n",
    "Address too large:\n",
    nullptr,
    "Expecting a string.\n",
    "Found an undefined label.\n",
    "Number too large:\n",
};

int mon_number_from_digits(const char *digits, int base, int *value)
{
    unsigned long long v = 0;
    for (const char *p = digits; *p; p++) {
        int d = *p >= '0' && *p <= '9' ? *p - '0'
                : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10
                : *p >= 'A' && *p <= 'F' ? *p - 'A' + 10
                                         : base;
        if (d >= base)
            break;
        v = v * (unsigned int)base + (unsigned int)d;
        if (v > 0xffffffffULL)
            return -1;
    }
    *value = (int)(unsigned int)v;
    return 0;
}

static int mon_guess_base(int kind)
{
    if (mon_state.default_radix == e_hexadecimal)
        return 16;
    if (kind == D_NUMBER || mon_state.default_radix == e_decimal)
        return 10;
    if (kind == O_NUMBER || mon_state.default_radix == e_octal)
        return 8;
    return 2;
}

int mon_resolve_number(int kind, const char *text)
{
    int value = 0;
    mon_number_from_digits(text, mon_guess_base(kind), &value);
    return value;
}

void mon_parse_and_execute(const char *line)
{
    /* The scanner reads a copy ending in a line feed and two NUL bytes. */
    size_t len = strlen(line);
    char *buffer = (char *)xmalloc(len + 3);
    memcpy(buffer, line, len);
    buffer[len] = '\n';
    buffer[len + 1] = '\0';
    buffer[len + 2] = '\0';
    mon_lex_start_buffer(buffer, len + 3);

    mon_parse_stop_code = 0;
    if (mon_parse() != 0) {
        int code = mon_lex_number_too_large() ? 14 : mon_parse_stop_code ? mon_parse_stop_code : 1;
        const char *message = code < (int)(sizeof(mon_parse_messages) / sizeof(mon_parse_messages[0]))
                                  ? mon_parse_messages[code]
                                  : nullptr;
        mon_out("ERROR -- %s", message ? message : "Wrong syntax:\n");
        mon_out("  %s\n", line);
        mon_out("%*s  ^\n", mon_lex_error_column(), "");
        mon_state.asm_mode = 0;
        mon_clear_buffer();
        mon_lex_request_reset();
    }
    mon_lex_free_buffer();
    free(buffer);
}
