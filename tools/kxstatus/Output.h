#pragma once
// Everything kxstatus writes to standard output and standard error. Each write
// is checked, so that a script can trust the exit code: a failed write (a
// full disk) is reported at the end and makes the exit code 2; a closed pipe
// ends the program quietly, as SIGPIPE ends `ls` and `git`.

#include <QString>

#include <exception>

namespace kxstatus {

// At the start: a closed pipe shows as EPIPE at the write instead of a signal
// somewhere inside the driver.
void setupOutput();

// UTF-8 text, written at once, so that progress and prompts appear in order.
void printOut(const QString& text);
void printErr(const QString& text);
// "kxstatus: TEXT" on one line of standard error, control characters shown.
void printError(const QString& text);

// Driver and server messages on one line: line breaks become "; ", or a
// blank after a line that already ends with a full stop or a colon.
QString oneLine(const QString& text);
// An error's text on one line.
QString oneLineError(const std::exception& e);

// A text from outside (the database, DB.ini, the driver, the command line)
// as it may reach a terminal: control characters are shown as \xHH, so that
// a host name can neither retitle nor clear the terminal.
QString shown(const QString& text);

// At the end of the run: flushes what others wrote through stdio and closes
// standard output, checking both. Returns `code`, or 2 after a failed write
// (with the message on standard error, where it can still be written).
int finishOutput(int code);

} // namespace kxstatus
