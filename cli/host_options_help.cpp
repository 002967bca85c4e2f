// The text of --help and --version of the installer. help2man makes the
// man page from it, so it is the one place the options are documented for
// a user; the options themselves are host_option_values.cpp's.
#include "cli/host_options_parse.h"

#include <cstdio>
#include <string>

#include "host/self_name.h"
#include "kit/kit_key.h"

namespace {

// The usage line and the options, one by one.
std::string help_options(const std::string& p) {
    // A one-byte key needs five bytes here: "0x", two hex digits and the closing zero. The eight
    // bytes leave some room, and snprintf is given the size, so a larger constant would be cut
    // short in the text and not run past the array.
    char key[8];
    // The default key shown to the user comes from the constant, so the help follows when the
    // constant changes. %02X pads to two digits: a key of 10 would read 0x0A, the same form as the
    // first example in the --kit-key entry.
    std::snprintf(key, sizeof key, "0x%02X", KIT_KEY_DEFAULT);
    // The other numbers in this text are typed by hand: 655360 repeats max_dos_memory of
    // host_option_values.cpp and the two time defaults and sizes are plain words too, so a change
    // in the code must be made here as well. Descriptions start at column 24: "
    // --unconfined-programs " just fits with its 2 + 21 + 1 characters, while "  --dos-time-limit
    // SECONDS" takes 26 and so puts its description on the next line. The sum starts with "Usage:
    // " + p, which makes it a std::string, so the char array key can be joined on further down.
    return "Usage: " + p + " [HOST OPTION]... [--] [DISTRIBUTION-DIRECTORY]\n"
           "Runs the installer of the ZELVO accounting package as on DOS. Its DOS drives\n"
           "are host directories:\n"
           "\n"
           "  --drive L=DIR         drive L: is the host directory DIR; repeat for more\n"
           "                        drives\n"
           "  --drive A=D1:D2:D3    drive A: is a diskette changer: D1 is in the drive at\n"
           "                        the start; a key at a diskette prompt puts in the\n"
           "                        one that holds the file, F4 the next one (after the\n"
           "                        last, the first); a directory whose name holds ':' is\n"
           "                        one diskette when it exists whole (a value that reads\n"
           "                        both ways is refused: use a link without ':' to it)\n"
           "  --drive A=D1.IMG:D2.IMG\n"
           "                        images of FAT diskettes (360 KB to 2.88 MB) as\n"
           "                        diskettes, read through mtools, never written\n"
           "  --drive-free L=KB     drive L: shows at most KB kilobytes free (try a small\n"
           "                        disk)\n"
           "  --dos-memory BYTES    the largest free block of DOS memory (default 589824,\n"
           "                        at most 655360)\n"
           "  --clock YYYY-MM-DDTHH:MM:SS\n"
           "                        date, time and timer ticks stand still at this local\n"
           "                        time, so that file dates and screen dumps repeat\n"
           "  --kit-key KEY         the kit's one-byte scrambling key: 0x5A, 0x005A or 90\n"
           "                        (default " + key + ")\n"
           "  --keys FILE           no terminal: the keys come from the key script FILE\n"
           "  --screen-dump FILE    append the screen to FILE at every key wait\n"
           "  --quiet               no speaker and no bell (and no progress lines)\n"
           "  --answers FILE        unattended: no screen, no keyboard; every question\n"
           "                        takes its answer from FILE, one progress line per\n"
           "                        step goes to standard error, and the exit status says\n"
           "                        how the run ended\n"
           "  --save-answers FILE   after a run that installed, write the answer file\n"
           "                        that repeats it\n"
           "  --log FILE            add a support log of the run to FILE (UTF-8, kept\n"
           "                        after any end): drives, kit, answers, files written,\n"
           "                        reports, the end and its status\n"
           "  --dos-status          exit 0 after a message box or the user ended the run,\n"
           "                        as on DOS (--exit-status, now the default, is taken)\n"
           "  --dos-time-limit SECONDS\n"
           "                        a DOS program of the kit still running after this\n"
           "                        long is stopped and its archive counts as not\n"
           "                        unpacked (default 600)\n"
           "  --unconfined-programs run the kit's programs without the sandbox, also where\n"
           "                        none can be made (no bubblewrap, no user namespaces):\n"
           "                        only for a kit you trust\n"
           "  --dry-run             ask as usual, do all but change a drive, and print the\n"
           "                        plan of what the installation would do; its status\n"
           "  --plan-format FORMAT  the plan as text (the default) or json (one document)\n"
           "  --wait-for-drive SECONDS\n"
           "                        a drive that another running installation holds is\n"
           "                        waited for, this long at most, instead of ending the\n"
           "                        run with status 12\n"
           "  --recover             only undo (or finish) what killed runs left on the\n"
           "                        drives, say what was done, and end: 0 when nothing is\n"
           "                        left, 12 when a drive is held, 4 for a journal that\n"
           "                        cannot be undone (it stays for a person to look at)\n"
           "  -h, --help            this text\n"
           "  -V, --version         the version\n"
           "\n";
}

// The answer file and the exit statuses.
std::string help_answers_and_statuses() {
    // No program name occurs in this part, so it takes no argument and is one literal. The status
    // numbers are typed out and not built from the EXIT_ constants, so the two have to be kept in
    // step by hand: host_main, for one, returns 2 for a refused host option, and EXIT_OUTPUT when
    // the help itself could not be written out. Backslashes and quotes are escaped, so C:\\ZELVO
    // reaches the user with a single backslash. The empty line at the end parts this text from the
    // one joined on after it.
    return "An answer file is UTF-8 text of \"key = value\" lines; lines starting with #\n"
           "are comments. Keys: variant (a variant's title or control file name), target\n"
           "(C:\\ZELVO), network (yes/no), station (server/workstation, with\n"
           "network = yes), keep-previous (yes/no), keep-in (with keep-previous = yes),\n"
           "update-forms and update-inventory (yes/no). With a diskette changer, an\n"
           "unattended run puts in the diskette that holds the file it asks for.\n"
           "\n"
           "Exit status:\n"
           "  0  installed\n"
           "  1  wrong call of the installer, or a terminal smaller than 80x25\n"
           "  2  wrong host option, or --dry-run where no overlay can be made\n"
           "  3  the key script ran out, or the screen dump could not be written\n"
           "  4  ended by a message: its code and text on standard error, the log kept\n"
           "  5  refused by a fault of the answer file, before anything was written\n"
           "  6  left by the user (Esc or F10 in a dialog or a question)\n"
           "  7  --dry-run cannot plan it: a file to change belongs to another user\n"
           "  8  the output asked for (the plan of --dry-run, --help, --version) could\n"
           "     not be written: a full disk, or a pipe whose reader has gone\n"
           "  12 another installation holds a drive: nothing was changed; try again\n"
           "     later, or wait with --wait-for-drive\n"
           "  a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends the run in order, and\n"
           "     then the program by that signal\n"
           "With --dos-status, 4, 6 and 12 become 0; the log and the line still say why.\n"
           "\n";
}

// The default drives, DOS names, the sandbox, and examples.
std::string help_drives_and_examples(const std::string& p) {
    // The name p goes into four example commands, so they can be typed as the user called the
    // program. Neighbouring literals are joined before any + is applied, which is why a line may
    // end in a literal and the next begin with "  " + p. The examples should stay values that the
    // option routines take: A=kit/disk1:kit/disk2 is split by drive_parts at the ':' into two
    // diskettes, and 2024-03-15T09:00:00 has the 19 characters and the year from 1980 to 2107 that
    // parse_clock asks for. No empty line closes this part, as it ends the whole text.
    return "Without any --drive, A: is the current directory (where the kit's diskette\n"
           "lies), with its numbered siblings (DISK2, DISK3... beside DISK1) as a\n"
           "changer, and C: is $HOME/dos/c, which must exist: it is never created. With\n"
           "--drive, only the drives given exist. DOS starts in the current directory\n"
           "when it lies inside a drive, else at the root of the first drive in letter\n"
           "order. DOS names are found without regard to case; new names are made in\n"
           "upper case; host names that are no 8.3 names are not seen. A DOS name is code\n"
           "page 866; on the host it is kept in UTF-8, so a Cyrillic name reads right in\n"
           "a host listing.\n"
           "\n"
           "A kit's self-extracting archive that is a program runs in a sandbox\n"
           "(bubblewrap): it sees only its own file and its answers, in a directory of its\n"
           "own, and nothing else of the host but the system's programs; no network, no\n"
           "other processes. A DOS program runs in DOSBox inside it. What it made is then\n"
           "moved into the directory being installed as DOS files. Where no sandbox can be\n"
           "made, such an archive is not run and counts as not unpacked, unless\n"
           "--unconfined-programs is given.\n"
           "\n"
           "Every change to a drive is journaled first (INS_JRNL.$$$ in its root), each\n"
           "line sealed under this host's key, host.key in the host's state folder:\n"
           "$ZELVO_STATE_DIR when set, else /var/lib/zelvo for root and\n"
           "$XDG_STATE_HOME/zelvo (~/.local/state/zelvo) for anyone else. The next run\n"
           "undoes what a killed run left; a journal this host did not seal, or whose\n"
           "records break a rule, is refused and left for a person to look at.\n"
           "\n"
           "Host options end at \"--\" or at the first argument that does not start with\n"
           "\"--\" (or is -h or -V); the rest is the installer's own command line.\n"
           "\n"
           "Examples:\n"
           "  mkdir -p ~/dos/c; cd kit/disk1; " + p + "\n"
           "      A: is kit/disk1, C: is ~/dos/c\n"
           "  " + p + " --drive A=kit/disk1:kit/disk2 --drive C=/srv/c\n"
           "      two diskettes in A: (F4 changes them), C: elsewhere\n"
           "  " + p + " --drive A=kit/disk1 --drive C=/srv/c --clock 2024-03-15T09:00:00\n"
           "      one diskette, and date and time stand still\n"
           "  " + p + " --drive A=kit/DISK1:kit/DISK2 --drive C=/srv/c --answers site.ans\n"
           "      the installation without anyone at the keyboard, answered from site.ans\n";
}

}  // namespace

// Builds the text and hands it back without printing, so a failed write is for the caller to
// notice. The name may be null or empty.
std::string host_options_help(const char* program) {
    // The pointer is tested before it is read, and a null one never reaches the std::string
    // constructor, which must not be given null. Both null and "" give "start"; anything else is
    // kept whole, so "./start" appears with its path.
    std::string p = program && *program ? program : "start";
    // The parts must stay in this order: the usage line comes first, and the first two parts end
    // in an empty line while the last does not. The three calls share no state, so it does not
    // matter which of them runs first.
    return help_options(p) + help_answers_and_statuses() + help_drives_and_examples(p);
}

// Needs no program name from the caller, unlike the help: the text is passed on just as
// self_version_text gives it, and is likewise returned, not printed.
std::string host_options_version() { return self_version_text(); }
