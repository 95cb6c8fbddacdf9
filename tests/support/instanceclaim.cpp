// Starts as the program does, as far as owning its data folder goes: claims FOLDER and says
// "primary" or "handed over" (or why neither worked). A primary then stays, printing every
// command line later starts hand it, until it is killed.
#include "app/singleinstance.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fputs("usage: instanceclaim FOLDER [ARGUMENT...]\n", stderr);
        return 2;
    }
    CSingleInstance instance(arguments.takeAt(1));
    QObject::connect(&instance, &CSingleInstance::startedAgain, &app, [](const QStringList& later) {
        std::printf("started again: %s\n", qPrintable(later.join(u'|')));
        std::fflush(stdout);
    });
    QString why;
    const bool primary = instance.Claim(arguments, &why);
    std::printf("%s\n", primary ? "primary" : why.isEmpty() ? "handed over" : qPrintable(why));
    std::fflush(stdout);
    return primary ? app.exec() : 0;
}
