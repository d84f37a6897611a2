#pragma once
// A name as the machines' messages and recordings show it: every control character (a line end
// above all) written as \n, \t, \r or \xHH and the backslash doubled, so that whatever a file or
// folder name holds stays on its one line; with `escape_quotes` a double quote gets a backslash
// too, for names shown in double quotes.
#include <string>

std::string printable_name(const std::string& name, bool escape_quotes);
