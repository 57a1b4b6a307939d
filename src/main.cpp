#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel placeholder(QStringLiteral("Korvantide"));
    placeholder.show();
    app.exec();
    return 0;
}
