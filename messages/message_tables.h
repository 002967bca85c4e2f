// The message catalogue: the texts of every ErrorCode by category, the
// texts of the DOS error numbers, the prompt lines and the Enter/F10
// bottom row. All texts are CP866; a text is one or more lines split by
// "\n", each at most 47 characters (the inside of the message box), and a
// final "\n" gives an empty last line. Only report_error reads them.
#pragma once

#include <cstddef>

enum {
    MESSAGES_0_ROWS = 12,      // 0x000-0x00B: files and diskettes (with detail line)
    MESSAGES_1_ROWS = 21,      // 0x100-0x114: control file, memory, compatibility
    MESSAGES_2_ROWS = 21,      // 0x200-0x214: previous version, year directories
    DOS_ERROR_TEXT_ROWS = 23,  // error numbers 0-22
    PROMPT_TEXT_ROWS = 2,
    MESSAGE_LINE_WIDTH = 47,   // inner width of the message box
    CHOICE_LINE_LENGTH = 80,
    CHOICE_F10_COLUMN = 71,
    DOS_UNKNOWN_ERROR_ROW = 14,  // "Unknown error", for numbers above the table
};

// Rows the installer never raises are null.
extern const char* const messages_0[MESSAGES_0_ROWS];
extern const char* const messages_1[MESSAGES_1_ROWS];
extern const char* const messages_2[MESSAGES_2_ROWS];

// The two texts completed at run time, in writable storage.
// "Неизвестная ошибка: 0x" and four full blocks that take the code.
extern char* const unknown_code_text;
extern const std::size_t unknown_code_text_size;  // with the terminator
// The text of code 0x10B (row 11 of messages_1), which fill_program_name
// completes with the installed program's name.
extern char* const message_10b_text;
extern const std::size_t message_10b_text_size;
// Both texts back as the catalogue has them (tests; a run completes each
// once, in the report that ends it).
void message_tables_reset();

extern const char* const dos_error_texts[DOS_ERROR_TEXT_ROWS];
// Row 0 for continue_any_key, row 1 for exit_any_key.
extern const char* const prompt_texts[PROMPT_TEXT_ROWS];
// The bottom row of an enter_or_f10 report: "Enter.Продолжить", blanks,
// "F10.Выход" from column 71; 80 characters.
extern const char* const choice_line;
