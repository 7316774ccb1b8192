// The settings of the whole process that a run relies on, made once by each
// program's entry before anything else: never by a constructor, so that
// making a platform (as the tests do) changes nothing beyond it.
#pragma once

namespace splyce {

// POSIX: a standard stream closed at the start gets /dev/null; a reader that
// went away (SIGPIPE) or the file size limit (SIGXFSZ) make writes fail
// instead of ending the process; standard output is unbuffered on a
// terminal. Windows: the console streams take bytes as they are (the
// program makes the CR LF itself), standard error is unbuffered, standard
// output too on a console, and the console's requests to end the run
// (Ctrl+C, Ctrl+Break, the window closed) wait for the page being written.
void prepare_process();

}  // namespace splyce
