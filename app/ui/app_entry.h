#pragma once

#include <QtGlobal>

class QWidget;

#ifdef TOLVIK_APP_LIBRARY
#define TOLVIK_APP_EXPORT Q_DECL_EXPORT
#else
#define TOLVIK_APP_EXPORT Q_DECL_IMPORT
#endif

// The entry point the host resolves by name after loading the library from its data/ folder: builds the
// application's view inside `parent`. Returns null (with a message on stderr) when the data cannot be opened.
extern "C" TOLVIK_APP_EXPORT QWidget* lirvaCreateView(QWidget* parent);
