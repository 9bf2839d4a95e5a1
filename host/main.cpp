// lirva: creates the main window, loads the application library from data/ and shows its view.
#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
using CreateView = QWidget* (*)(QWidget*);
}

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(u"Tolvik"_s);
    QApplication::setOrganizationName(u"Tolvik"_s);

    QLibrary library(QDir(QCoreApplication::applicationDirPath()).filePath(u"data/app"_s));
    auto create = reinterpret_cast<CreateView>(library.resolve("lirvaCreateView"));
    if (!create) {
        std::fprintf(stderr, "%s\n", library.errorString().toLocal8Bit().constData());
        return 1;
    }
    QMainWindow window;
    window.setWindowTitle(u"Толвик"_s);
    QWidget* view = create(&window);
    if (!view) return 1;
    window.setCentralWidget(view);
    window.move(10, 10);
    window.resize(1280, 720);
    window.show();
    return QApplication::exec();
}
