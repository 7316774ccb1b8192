#include "cli/check_help_texts.h"

namespace splyce {

// The German text carries its umlauts in UTF-8.
const char* const check_help_text_en = R"HELP(
NAME
    splyce-check 0.6 - check that every page of a site is up to date

SYNOPSIS
    splyce-check [OPTION]... SOURCE

DESCRIPTION
    Checks every .htm and .html page in the folder of SOURCE and in
    its subfolders against the marked sections of SOURCE, as splyce
    would update them, and writes nothing. Hidden files and folders
    are left out; links to folders are not followed. Every page that
    is not identical gets splyce's line for it: Updated for a page
    that is out of date, Mark ... not in pairs for a lost mark, the
    reason for a page that cannot be read. One summary line ends the
    check. With a shared mark (-a or the
    default) both border marks of every section are required, as with
    splyce --need-border-marks.

    --fix
        Updates the pages that are out of date, as splyce does.

    --exclude PATTERN
        Leaves out the folders and pages whose name matches PATTERN,
        or, for a PATTERN with a /, whose path from the folder of
        SOURCE matches it. A * stands for any characters within one
        name. May be given more than once.

    -s=START_MARK
    -e=END_MARK
    -a=START_AND_END_MARK
        The marks, as for splyce. Default: -a=SPLYCE_BLOCK.

    --help --hilfe
        Displays this help (English resp. German).

    --
        Ends the options, for a SOURCE whose name begins with -.

    SOURCE
        The file that holds the sections; its folder holds the site.

EXIT STATUS
    0   Every page is identical or holds no block of SOURCE.
    1   A page is out of date (with --fix: was updated), has a mark
        problem, cannot be read, or has a recovery file beside it; a
        folder cannot be listed; or SOURCE or an option is wrong.

EXAMPLES

    splyce-check site/menu.txt
        Checks every page of the site; for a CI job or a hook.

    splyce-check --fix --exclude build site/menu.txt
        Updates every page but those in folders named build.

)HELP";

const char* const check_help_text_de = R"HELP(
NAME
    splyce-check 0.6 - prüft, ob alle Seiten einer Site aktuell sind

AUFRUF
    splyce-check [OPTION]... QUELLE

BESCHREIBUNG
    Prüft jede .htm- und .html-Seite im Ordner von QUELLE und in
    seinen Unterordnern gegen die markierten Abschnitte von QUELLE,
    so wie splyce sie aktualisieren würde, und schreibt nichts.
    Versteckte Dateien und Ordner bleiben außen vor; Verknüpfungen
    auf Ordner werden nicht verfolgt. Jede Seite, die nicht identisch
    ist, bekommt die Zeile von splyce: Updated für eine veraltete
    Seite, Mark ... not in pairs für eine verlorene Marke, den Grund
    für eine unlesbare Seite. Eine Zeile mit der Summe beendet die
    Prüfung. Mit einer gemeinsamen
    Marke (-a oder der Vorgabe) braucht jeder Abschnitt beide
    Randmarken, wie mit splyce --need-border-marks.

    --fix
        Aktualisiert die veralteten Seiten, wie splyce es tut.

    --exclude MUSTER
        Lässt die Ordner und Seiten aus, deren Name zu MUSTER passt,
        bei einem MUSTER mit / die, deren Pfad ab dem Ordner von
        QUELLE passt. Ein * steht für beliebige Zeichen innerhalb
        eines Namens. Darf mehrfach angegeben werden.

    -s=START_MARKE
    -e=END_MARKE
    -a=START_UND_END_MARKE
        Die Marken, wie bei splyce. Vorgabe: -a=SPLYCE_BLOCK.

    --help --hilfe
        Zeigt diese Hilfe an (Englisch bzw. Deutsch).

    --
        Beendet die Optionen, für eine QUELLE, deren Name mit -
        beginnt.

    QUELLE
        Die Datei mit den Abschnitten; ihr Ordner enthält die Site.

RÜCKGABEWERT
    0   Jede Seite ist identisch oder enthält keinen Block von QUELLE.
    1   Eine Seite ist veraltet (mit --fix: wurde aktualisiert), hat
        ein Problem mit Marken, ist nicht lesbar oder hat eine
        Wiederherstellungsdatei neben sich; ein Ordner ist nicht
        lesbar; oder QUELLE oder eine Option ist falsch.

BEISPIELE

    splyce-check site/menu.txt
        Prüft alle Seiten der Site; für einen CI-Job oder einen Hook.

    splyce-check --fix --exclude build site/menu.txt
        Aktualisiert alle Seiten außer denen in Ordnern namens build.

)HELP";

}  // namespace splyce
