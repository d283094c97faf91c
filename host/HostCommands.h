// The host's command language: one command a line, run against the hosted control.
#pragma once

#include <istream>
#include <string>

// Runs the commands of in up to its end or "quit". Empty lines and lines starting with #
// are skipped; $NAME is replaced by the value "set" (or "ctl start") gave it.
void RunCommands(std::istream& in);
// Runs the commands queued with "on" for the event just printed.
void OnEvent(const std::string& name);
