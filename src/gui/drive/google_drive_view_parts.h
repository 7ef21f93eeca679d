#pragma once

#include <QLabel>

namespace trovara {

// A label that wraps onto as many lines as its text needs.
inline QLabel *wrapping(QLabel *label)
{
    label->setWordWrap(true);
    return label;
}

} // namespace trovara
