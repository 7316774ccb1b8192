/*
 * Holds the version string and the two help pages of splyce-check as raw string literals. Each
 * page is split around SPLYCE_VERSION, so the adjacent literals join the version into the NAME
 * line at compile time. The HELP delimiter lets the text hold quotes and backslashes without
 * escapes. Each text begins with the newline right after its opening delimiter and ends with an
 * empty line. run_check prints one of them whole for --help or --hilfe. These texts are separate
 * from splyce's own help, which print_final_message prints.
 */
#include "cli/check_help_texts.h"

namespace splyce {

// The version comes from the build, as the package has it.
const char* const check_version = SPLYCE_VERSION;

// The German text carries its umlauts in UTF-8.
const char* const check_help_text_en = R"HELP(
NAME
    splyce-check )HELP" SPLYCE_VERSION R"HELP( - check that every page of a site is up to date

SYNOPSIS
    splyce-check [OPTION]... SOURCE

DESCRIPTION
    Checks every .htm and .html page in the folder of SOURCE and in
    its subfolders against the marked sections of SOURCE, as splyce
    would update them, and writes nothing. SOURCE itself is checked
    only where it is an .htm or .html page. Hidden files and folders
    are left out; links to folders are not followed. Every page that
    needs attention gets one line, named from the current folder:
    out of date, the mark that is not in pairs, the system's reason
    for a page that cannot be read or written, a recovery file beside
    it. One summary line ends the check. With a shared mark (-a or
    the default) both border marks of every section are required, as
    with splyce --need-border-marks.

    --fix
        Updates the pages that are out of date, as splyce does, and
        names each. A page that cannot be written is named with the
        reason, and the check goes on with the next. Each page keeps
        its line ends: a page without CR is written with LF, any other
        with CR LF.

    --crlf
        With --fix, writes every page with CR LF, as splyce does.

    --diff
        Shows the change each page needs as a unified diff, as git
        shows it, on standard output, in place of its line; with --fix,
        the change each page got. Line ends are no change. In colour
        on a terminal, unless NO_COLOR is set. Its diff of a page with
        LF line ends applies with patch -p1.

    --list
        Also names each page that holds no block of SOURCE, and each id
        of a page's pair of marks that SOURCE lacks.

    --quiet
        Prints no line for a page that is only out of date or was
        updated: only the other problems and the summary.

    --exclude PATTERN
        Leaves out the folders and pages whose name matches PATTERN,
        or, for a PATTERN with a /, whose path matches it, written from
        the current folder as SOURCE is (site/news). A * stands for any
        characters within one name. May be given more than once. A
        PATTERN that leaves nothing out is told on standard error; the
        exit status stays as the pages make it.

    -s=START_MARK
    -e=END_MARK
    -a=START_AND_END_MARK
        The marks, as for splyce. Default: -a=SPLYCE_BLOCK.

    -h --help --hilfe
        Displays this help (English resp. German).

    --version
        Displays the version.

    --
        Ends the options, for a SOURCE whose name begins with -.

    SOURCE
        The file that holds the sections; its folder holds the site.

EXIT STATUS
    0   Every page is identical or holds no block of SOURCE.
    1   A page is out of date (with --fix: was updated), has a mark
        problem, cannot be read or written, or has a recovery file
        beside it.
    2   An option or SOURCE is wrong, SOURCE cannot be read, or a
        folder cannot be listed.

EXAMPLES

    splyce-check site/menu.txt
        Checks every page of the site; for a CI job or a hook.

    splyce-check --fix --exclude build site/menu.txt
        Updates every page but those in folders named build.

)HELP";

// Keep this in step with the English text: both describe the same options, exit statuses and
// examples. The German text adds that each per-page line stays in English, as tell_finding and
// print_summary write it. The exit statuses match run_check: 2 when a folder could not be listed,
// even after a finished check, and 1 when pages need attention.
const char* const check_help_text_de = R"HELP(
NAME
    splyce-check )HELP" SPLYCE_VERSION R"HELP( - prüft, ob alle Seiten einer Site aktuell sind

AUFRUF
    splyce-check [OPTION]... QUELLE

BESCHREIBUNG
    Prüft jede .htm- und .html-Seite im Ordner von QUELLE und in
    seinen Unterordnern gegen die markierten Abschnitte von QUELLE,
    so wie splyce sie aktualisieren würde, und schreibt nichts.
    QUELLE selbst wird nur geprüft, wenn sie eine .htm- oder
    .html-Seite ist. Versteckte Dateien und Ordner bleiben außen vor;
    Verknüpfungen auf Ordner werden nicht verfolgt. Jede Seite, die
    Aufmerksamkeit braucht, bekommt eine Zeile (auf Englisch), ab dem
    aktuellen Ordner benannt: veraltet, die Marke, die nicht in Paaren
    steht, der Grund des Systems für eine Seite, die nicht gelesen
    oder geschrieben werden kann, eine Wiederherstellungsdatei neben
    ihr. Eine Zeile mit der Summe beendet die Prüfung. Mit einer
    gemeinsamen Marke (-a oder der Vorgabe) braucht jeder Abschnitt
    beide Randmarken, wie mit splyce --need-border-marks.

    --fix
        Aktualisiert die veralteten Seiten, wie splyce es tut, und
        nennt jede. Eine Seite, die nicht geschrieben werden kann,
        wird mit dem Grund genannt, und die Prüfung geht weiter. Jede
        Seite behält ihre Zeilenenden: eine Seite ohne CR wird mit LF
        geschrieben, jede andere mit CR LF.

    --crlf
        Mit --fix: schreibt jede Seite mit CR LF, wie splyce.

    --diff
        Zeigt die Änderung, die jede Seite braucht, als Unified Diff
        wie git auf der Standardausgabe, anstelle ihrer Zeile; mit
        --fix die Änderung, die jede Seite bekam. Zeilenenden sind
        keine Änderung. Farbig auf einem Terminal, außer NO_COLOR ist
        gesetzt. Der Diff einer Seite mit LF-Zeilenenden lässt sich
        mit patch -p1 anwenden.

    --list
        Nennt auch jede Seite, die keinen Block von QUELLE enthält, und
        jede ID eines Markenpaars einer Seite, die QUELLE fehlt.

    --quiet
        Keine Zeile für eine Seite, die nur veraltet ist oder
        aktualisiert wurde: nur die übrigen Probleme und die Summe.

    --exclude MUSTER
        Lässt die Ordner und Seiten aus, deren Name zu MUSTER passt,
        bei einem MUSTER mit / die, deren Pfad passt, ab dem aktuellen
        Ordner geschrieben wie QUELLE (site/news). Ein * steht für
        beliebige Zeichen innerhalb eines Namens. Darf mehrfach
        angegeben werden. Ein MUSTER, das nichts auslässt, wird auf
        der Standardfehlerausgabe genannt; der Exit-Status bleibt, wie
        die Seiten ihn ergeben.

    -s=START_MARKE
    -e=END_MARKE
    -a=START_UND_END_MARKE
        Die Marken, wie bei splyce. Vorgabe: -a=SPLYCE_BLOCK.

    -h --help --hilfe
        Zeigt diese Hilfe an (Englisch bzw. Deutsch).

    --version
        Zeigt die Version an.

    --
        Beendet die Optionen, für eine QUELLE, deren Name mit -
        beginnt.

    QUELLE
        Die Datei mit den Abschnitten; ihr Ordner enthält die Site.

RÜCKGABEWERT
    0   Jede Seite ist identisch oder enthält keinen Block von QUELLE.
    1   Eine Seite ist veraltet (mit --fix: wurde aktualisiert), hat
        ein Problem mit Marken, ist nicht les- oder schreibbar oder
        hat eine Wiederherstellungsdatei neben sich.
    2   Eine Option oder QUELLE ist falsch, QUELLE ist nicht lesbar,
        oder ein Ordner ist nicht lesbar.

BEISPIELE

    splyce-check site/menu.txt
        Prüft alle Seiten der Site; für einen CI-Job oder einen Hook.

    splyce-check --fix --exclude build site/menu.txt
        Aktualisiert alle Seiten außer denen in Ordnern namens build.

)HELP";

}  // namespace splyce
