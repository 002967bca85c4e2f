// The types of a parsed control file "*.###": its capacities, the kit's
// control flags, one row of the entry table and the split of its flag word,
// and the whole descriptor. The parser is control_file.h's; the run keeps
// the parsed file in run/install_state.h.
#pragma once

#include <cstdint>

// Capacities of the control file's slots (sizes include the terminator).
enum {
    CONTROL_TITLE_SIZE = 64,
    CONTROL_WORD_SIZE = 14,         // product_table, reserved_word, server_file, disk-one names
    CONTROL_KEYWORD_SIZE = 20,      // version_keyword
    CONTROL_ROW_SIZE = 5,           // version_row
    CONTROL_ENTRY_NAME_SIZE = 60,
    CONTROL_CLEANUP_NAME_SIZE = 80,
    CONTROL_DISK1_SLOTS = 80,       // 79 names and the empty terminator
    CONTROL_ENTRY_SLOTS = 80,       // name slots; flag words exist for 40
    CONTROL_MAX_ENTRIES = 40,
    CONTROL_CLEANUP_SLOTS = 5,      // 4 names and the empty terminator
    CONTROL_WORK_BUFFER = 250,      // signature and numeric lines
};

// Bits of control_flags that the target analysis tests.
enum : uint16_t {
    KIT_UPDATE_ONLY = 0x02,       // fresh installation refused (0x103)
    KIT_MAY_OVERLAY = 0x04,       // without it an update is refused (0x104)
    KIT_NEEDS_ACCOUNTING = 0x08,  // fresh installation refused (0x108)
    KIT_NEEDS_PAYROLL = 0x40,     // fresh installation refused (0x109)
};

// One row of the entry table.
struct ControlEntry {
    char name[CONTROL_ENTRY_NAME_SIZE];  // file, archive or directory name
    uint16_t flags;                      // split by decode_entry_flags
};

// Bit 14 of an entry's flag word: a file or archive rather than a directory.
enum : uint16_t { ENTRY_IS_FILE = 0x4000 };

struct EntryFlags {
    int entry_kind;  // bits 15-12: policy of a file; 2 month, 3 year directory
    int parent_id;   // bits 11-6: dir_id of the parent directory entry, 0 none
    int dir_id;      // bits 5-0: the number children refer to
};

// The parsed "*.###" file. Filled by load_control_file; later steps rewrite
// it in place: entries that named the default root take the chosen one,
// the target analysis changes the flag words of the forms files, and the
// install loop names the month and year directories.
struct ControlFile {
    char title[CONTROL_TITLE_SIZE];            // shown by the title screen
    int16_t kb_fresh;                          // free KB needed, fresh installation
    int16_t kb_update;                         // free KB needed, update
    int16_t control_flags;                     // KIT_* bits
    char product_table[CONTROL_WORD_SIZE];     // "stand55b.dbf", "convert", "dok"...
    char disk1_files[CONTROL_DISK1_SLOTS][CONTROL_WORD_SIZE];  // ends with ""
    int entry_count;                           // M
    ControlEntry entries[CONTROL_ENTRY_SLOTS]; // entry 0: the installation root
    char cleanup_files[CONTROL_CLEANUP_SLOTS][CONTROL_CLEANUP_NAME_SIZE];  // ends with ""
    char reserved_word[CONTROL_WORD_SIZE];     // read, not used
    char server_file[CONTROL_WORD_SIZE];       // deleted after a server installation
    char version_keyword[CONTROL_KEYWORD_SIZE];// "version" (any case) or other text
    char version_row[CONTROL_ROW_SIZE];        // always three characters after parsing
};
