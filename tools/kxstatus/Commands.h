#pragma once

#include "Cli.h"

namespace kxstatus {

// Each command reads the catalogue and returns its exit code; Failure and
// database errors escape to run().
int cmdStatus(const Options& o);
int cmdSet(const Options& o);
int cmdSessions(const Options& o);
int cmdWait(const Options& o);
int cmdCheck(const Options& o);

// The whole program over its arguments (without the program name).
int run(const QStringList& args);

} // namespace kxstatus
