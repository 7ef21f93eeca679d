#pragma once

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace trovara {

// A row or column without margins and with the given spacing, as most card contents are laid out.
// With a widget, the layout is installed on it.
QHBoxLayout *makeRow(int spacing, QWidget *on = nullptr);
QVBoxLayout *makeColumn(int spacing, QWidget *on = nullptr);

} // namespace trovara
