// Why an export failed, as Tavrospi.dll tells it: for every failing call
// (7, 12, 13) the DLL appends one line, `Tavrospi: Export("arg"): reason`,
// to the file that the environment variable TAVROSPI_TRACE names. The CLI
// points that variable at a temporary file of its own for the length of
// the process and reads the new lines after each call.
#pragma once
#include <string>
#include <vector>

// Makes the temporary file and sets TAVROSPI_TRACE in this process; the
// file is removed and the variable cleared at exit. Without a temporary
// file the CLI runs on, showing no reasons.
void StartReasonTrace();

// The lines that the DLL wrote since the last call, without their line ends.
std::vector<std::string> TakeReasonLines();

// The reason part of a line: what follows `Tavrospi: Export("arg"): `, or
// the whole line when it has another form.
std::string ReasonText(const std::string& line);
