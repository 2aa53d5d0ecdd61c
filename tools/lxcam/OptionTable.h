#pragma once

// The table of lxcam's options, for the parser and the help in Options.cpp.

#include <QString>
#include <cstddef>

#include "Options.h"

namespace lxcam {

// The heading an option is listed under in the help.
enum class Section { Module, Output, Grab, Record };

enum class Kind {
    Flag,       // --name
    Value,      // --name V or --name=V
    TwoValues,  // --save-every K DIR or --save-every=K DIR
    HelpOnly,   // listed in the help, read before the table is asked (--version, --)
};

using Handler = QString (*)(Options&, const QString&);

// One option: how it is read, what it does and how the help lists it. The table of these
// (OptionTable.cpp) is the one list of lxcam's options; the parser and the help text both come
// from it.
struct OptionRow {
    const char* name;       // as typed, with its dashes
    const char* valueName;  // the value(s) the help shows, or empty
    Kind kind;
    Section section;
    bool grabOnly;
    Handler handle;    // reads the value (empty for a flag); answers an error text or nothing
    const char* help;  // its lines in the help, '\n' between them
};

// The rows of the table, in the help's order.
struct OptionRows {
    const OptionRow* first;
    std::size_t count;
    const OptionRow* begin() const { return first; }
    const OptionRow* end() const { return first + count; }
};

OptionRows optionRows();
const OptionRow* findOption(const QString& name);
QString readSaveEvery(Options& o, const QString& count, const QString& dir);

}  // namespace lxcam
