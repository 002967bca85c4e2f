// The texts of the message catalogue. Runs of blanks and the Latin letters
// inside some Cyrillic words (the x of "буxгалтерией", the H of "Hе") are
// part of the texts as the users have always seen them; keep them.
#include "messages/message_tables.h"

#include <iterator>
#include <string_view>

#include "text/cp866.h"

namespace {

// A writable copy of a CP866 literal, for the texts report_error completes.
template <cp866_detail::Utf8Literal S>
constexpr auto writable_866() {
    // The return type is deduced as the array itself, not a pointer, so the caller gets a copy
    // with its own data() and size() and the converted literal stays untouched.
    return cp866_detail::Converted<S>::bytes;
}

// The texts as the catalogue has them, and the copies a report completes.
constexpr auto unknown_code_original = writable_866<"Неизвестная ошибка: 0x████">();
// The blank third line is the slot for the name. fill_program_name looks for the first run of 15
// blanks, so no earlier line may hold one. What follows the blanks must stay equal to the closing
// text in fill_program_name, because the room for the name is the capacity less the offset, that
// closing and the terminator, which here leaves exactly the 46 blanks.
constexpr auto message_10b_original = writable_866<
    "ВНИМАНИЕ ! Для корректной установки необходимо\n"
    "хотя бы раз запустить программу\n"
    "                                              \n"
    "После ее запуска повторите установку.\n">();
// Plain auto drops the const of the original, which makes this copy writable.
auto unknown_code_store = unknown_code_original;
// Defined ahead of messages_1, whose row for 0x10B takes this array's address.
auto message_10b_store = message_10b_original;

}  // namespace

// unknown_text writes over the last four characters and the terminator. The text has 26
// characters, so code 0x0305 puts "0305" at offset 22 and the terminator back at 26. The length
// never changes, so a later code simply overwrites the earlier digits.
char* const unknown_code_text = unknown_code_store.data();
const std::size_t unknown_code_text_size = unknown_code_store.size();
char* const message_10b_text = message_10b_store.data();
// This is the size of the array, not the length of the text, so it stays the right capacity after
// a short name has made the text shorter.
const std::size_t message_10b_text_size = message_10b_store.size();

// Once a name is filled in, the run of blanks is normally gone, and another fill_program_name
// would find no place and leave the first name standing. Restoring the blanks lets a different
// name be put in.
void message_tables_reset() {
    unknown_code_store = unknown_code_original;
    // The assignment copies into the same storage, so message_10b_text and the row in messages_1
    // remain valid.
    message_10b_store = message_10b_original;
}

// The low byte of a code is the index here, so a row's position is its meaning. These codes also
// get the detail line: 0x008 has four lines and with it fills five rows, and a DOS line makes six,
// which sets extra to 1 and moves the prompt from row 5 to row 6.
const char* const messages_0[] = {
    // 0x000
    "Данный  файл  на дискете  отсутствует.\n"
    "Возможно Вы используете НЕ ТУ дискету!\n"
    "Пожалуйста, вставьте  нужную  дискету."_866,
    // 0x001
    "Данный файл  имеет неопределенный  формат\n"
    "или произошел системный сбой MS DOS типа:"_866,
    // 0x002
    "Невозможно создать данный файл.\n"
    "Обратитесь  в  компанию  ЗЕЛВО!"_866,
    // 0x003
    "Освободите необходимое дисковое пространство\n"
    "и учтите, что  на каждый  финансовый год Вам\n"
    "потребуется  около  10 Mb  под  Ваши данные."_866,
    // 0x004
    "Вставьте в дисковод дискету с данной\n"
    "маркировкой."_866,
    // 0x005
    "Ошибка создания  директории.\n"
    "Обратитесь в компанию ЗЕЛВО!"_866,
    nullptr,  // 0x006
    // 0x007
    "Данный архив не распаковался!\n"
    "Обратитесь  в компанию ЗЕЛВО."_866,
    // 0x008
    "ВНИМАНИЕ! У Вас уже имеется такая директо-\n"
    "рия и она содержит непонятную  информацию.\n"
    "Для корректной установки переместите ее на\n"
    "другой логический диск или удалите совсем."_866,
    nullptr,  // 0x009
    nullptr,  // 0x00A
    // 0x00B
    "Не могу скопировать файл  !\n"
    "Возможно повреждена дискета!"_866,
};
// catalogue_text tests the index against this constant before reading, so 0x00C (row 12) is
// reported as an unknown code. Only the count is checked; two swapped rows would pass.
static_assert(std::size(messages_0) == MESSAGES_0_ROWS);

// A comma lost between two texts would join them into one row and shift every later code. A line
// over 47 characters is not cut: box_line leaves its row blank. Row 0x0B must not be null, or
// report_error would take 0x10B for an unknown code and force exit_any_key before it fills in the
// name.
const char* const messages_1[] = {
    // 0x100
    "На  дискете  отсутствует  файл   *.###\n"
    "Невозможно начать установку программы!"_866,
    // 0x101
    "Для работы программы не хватает свободной\n"
    "оперативной памяти.Обратитесь в компанию\n"
    "ЗЕЛВО."_866,
    nullptr,  // 0x102
    // 0x103
    "ВНИМАНИЕ !!! Ваш установочный комплект\n"
    "предназначен  для  наложения  новой  версии\n"
    "программы на более раннюю!  Но на выбранном\n"
    "Вами диске таковая отсутствует. Укажите при\n"
    "запуске правильный диск!"_866,
    // 0x104
    "ВНИМАНИЕ !!!  Данный  комплект предназначен\n"
    "для первой установки программы. При попытке\n"
    "наложения  на старую версию  будут потеряны\n"
    "Ваши данные! Вы можете установить программу\n"
    "только туда, где НЕТ старой версии!"_866,
    nullptr,  // 0x105
    // 0x106
    "Ни  в коем случае  не стоит  вытаскивать\n"
    "дискету во время распаковки программы!\n"
    "Ничего  хорошего  из  этого  не  выйдет,\n"
    "так как вы можете лишиться дистрибутива!"_866,
    // 0x107
    "Невозможно продолжить  установку программы!\n"
    "На дискете испорчен файл *.### или возникла\n"
    "системная ошибка."_866,
    // 0x108
    "ВНИМАНИЕ !!! Данная программа может быть уста-\n"
    "новлена только туда, где уже имеется программа\n"
    "'ЗЕЛВО-бухгалтерия'.Но на выбранном Вами диске\n"
    "таковая отсутствует. При запуске start.exe не-\n"
    "обходимо указать правильный диск !"_866,
    // 0x109
    "ВНИМАНИЕ !!! Данная программа  может быть уста-\n"
    "новлена только туда, где уже  имеется программа\n"
    "' ЗЕЛВО-зарплата ' версии  9.2  и  выше.  Но на\n"
    "выбранном  вами диске таковая  отсутствует. При\n"
    "запуске start.exe необходимо указать правильный\n"
    " диск !"_866,
    nullptr,  // 0x10A
    // 0x10B: completed by fill_program_name
    message_10b_store.data(),
    // 0x10C
    "ВНИМАНИЕ !!!  Данная программа может быть уста-\n"
    "новлена только туда, где уже имеется  программа\n"
    "' ЗЕЛВО-Бугалтерия ' версии  6.4  и  выше.Но на\n"
    "выбранном  вами диске таковая  отсутствует. При\n"
    "запуске start.exe необходимо указать правильный\n"
    " диск !"_866,
    // 0x10D
    " ВНИМАНИЕ !!!  Данная  программа является    \n"
    " 'бюджетной буxгалтерией' и не может быть    \n"
    " 'наложена' на вашу версию 'бухгалтерии'.    \n"_866,
    // 0x10E
    " ВНИМАНИЕ !!!  Данная  программа является    \n"
    " 'коммерческой буxгалтерией' и не может быть  \n"
    " 'наложена' на вашу версию 'бухгалтерии'.     \n"_866,
    // 0x10F
    " ВНИМАНИЕ !!!  Данные документы являются     \n"
    " 'бюджетными' и не могут быть 'наложены'     \n"
    "  на вашу версию 'бухгалтерии'.              \n"_866,
    // 0x110
    " ВНИМАНИЕ !!!   Данные  документы являются   \n"
    " 'коммерческими' и не могут быть 'наложены'  \n"
    "  на вашу версию 'бухгалтерии'.              \n"_866,
    // 0x111
    "ВНИМАНИЕ !!!  Данная программа может быть уста-\n"
    "новлена только туда, где уже имеется  программа\n"
    "' ЗЕЛВО-Бугалтерия ' версии  9.6  и  выше.Но на\n"
    "выбранном  вами диске таковая  отсутствует. При\n"
    "запуске start.exe необходимо указать правильный\n"
    " диск !"_866,
    // 0x112
    " ВНИМАНИЕ !!!   Данная программа может быть  \n"
    " установлена  только туда, где  уже имеется  \n"
    " программа 'Торговый зал' версии 9.7 и выше. \n"
    " На выбранном вами диске таковая отсутствует.\n"
    " При запуске  'start.exe' необходимо указать \n"
    " правильный диск !"_866,
    // 0x113
    " ВНИМАНИЕ!!!   Программа 'Налоговый учет' \n"
    " является коммерческой и  устанавливается \n"
    " в каталог  'Бухгалтерии'  с коммерческим \n"
    " планом счетов  версии  не ниже 10.1.  На \n"
    " выбранном вами диске таковая отсутствует."_866,
    // 0x114
    " ВНИМАНИЕ!!!    Программа  'Налоговый учет' \n"
    " является   бюджетной   и   устанавливается  \n"
    " в каталог 'Бухгалтерии' с бюджетным планом \n"
    " счетов  версии  не ниже 10.1. На выбранном \n"
    " вами диске таковая отсутствует."_866,
};
static_assert(std::size(messages_1) == MESSAGES_1_ROWS);

// The null rows hold the places of their codes, so that 0x20F is found at row 15. Raising one of
// them, say 0x204, shows the unknown-code text with "0204" and ends the run whatever prompt the
// caller chose.
const char* const messages_2[] = {
    nullptr,  // 0x200
    nullptr,  // 0x201
    nullptr,  // 0x202
    // 0x203: the diskette in the source drive has no readable file
    "ВНИМАНИЕ!  Программа не установлена!\n"
    "На дискете не читается ни один файл.\n"
    "Вставьте  нужную  дискету  и\n"
    "нажмите  Enter  для  проверки."_866,
    nullptr,  // 0x204
    nullptr,  // 0x205
    nullptr,  // 0x206
    nullptr,  // 0x207
    nullptr,  // 0x208
    nullptr,  // 0x209
    nullptr,  // 0x20A
    nullptr,  // 0x20B
    nullptr,  // 0x20C
    nullptr,  // 0x20D
    nullptr,  // 0x20E
    // 0x20F
    "ВНИМАНИЕ! Hе могу сохранить предыдущую \n"
    "версию  зарплаты , сохраните  сами  и \n"
    "     начните  установку снова"_866,
    // 0x210
    "Ошибка копирования  директорий года."_866,
    // 0x211
    "Не  могу  скопировать  кадры .\n"
    "  Проверьте путь к кадрам ! "_866,
    // 0x212
    "Не могу удалить старые директории года "_866,
    // 0x213
    "Проверьте корректность текущего года  \n"
    "          в paths.dbf  !!!          "_866,
    // 0x214
    "Освободите необходимое дисковое пространство\n"
    "     для сохранения ваших данных ."_866,
};
static_assert(std::size(messages_2) == MESSAGES_2_ROWS);

// Indexed directly by dos_errno; plain ASCII needs no conversion. The longest text, 28 characters,
// gives a "DOS report" line of 45, and a text over 30 would pass the box's 47 and leave that row
// blank.
const char* const dos_error_texts[] = {
    "Error 0",
    "Invalid function number",
    "No such file or directory",
    "Path not found",
    "Too many open files",
    "Permission denied",
    "Bad file number",
    "Memory blocks destroyed",
    "Not enough memory",
    "Invalid memory block address",
    "Invalid environment",
    "Invalid format",
    "Invalid access code",
    "Invalid data",
    "Unknown error",
    "Invalid drive specified",
    "Attempt to remove CurDir",
    "Not same device",
    "No more files",
    "Invalid argument",
    "Arg list too long",
    "Exec format error",
    "Cross-device link",
};
// Numbers outside the table, negative ones included, borrow the text of row 14 but keep their own
// number in the line, as in "Unknown error (40)".
static_assert(std::size(dos_error_texts) == DOS_ERROR_TEXT_ROWS);

const char* const prompt_texts[] = {
    "Нажмите любую клавишу для продолжения"_866,
    "Любая клавиша - выход из программы"_866,
};
// enter_or_f10 has the value 2, past this table; report_error picks a row only for the other two
// prompts.
static_assert(std::size(prompt_texts) == PROMPT_TEXT_ROWS);

// It is constexpr so that the checks below can read its characters. The parts are 16 characters,
// 55 blanks and 9 characters.
constexpr const char* choice_text =
    "Enter.Продолжить"
    "                                                       "
    "F10.Выход"_866;
// CP866 takes one byte per character, so the size in bytes is also the width in columns.
static_assert(std::string_view(choice_text).size() == CHOICE_LINE_LENGTH);
// report_error prints "F10" again at this column in the key colour, so the two must coincide.
static_assert(std::string_view(choice_text).substr(CHOICE_F10_COLUMN, 3) == std::string_view("F10"));
const char* const choice_line = choice_text;
