#pragma once

#include <QAbstractEventDispatcher>

// The event dispatcher of a thread that never runs an event loop: it holds nothing and waits
// for nothing. A download job's worker gets one instead of the platform's, which makes a
// wake-up pipe for every thread and aborts the whole program when the system has no
// descriptor left for it. What the worker does that needs waiting (its transfer, its converter)
// waits by itself.
class CIdleEventDispatcher final : public QAbstractEventDispatcher {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CIdleEventDispatcher)

public:
    CIdleEventDispatcher() = default;

    bool processEvents(QEventLoop::ProcessEventsFlags) override { return false; }
    void registerSocketNotifier(QSocketNotifier*) override {}
    void unregisterSocketNotifier(QSocketNotifier*) override {}
    void registerTimer(int, qint64, Qt::TimerType, QObject*) override {}
    bool unregisterTimer(int) override { return false; }
    bool unregisterTimers(QObject*) override { return false; }
    QList<TimerInfo> registeredTimers(QObject*) const override { return {}; }
    int remainingTime(int) override { return -1; }
    void wakeUp() override {}
    void interrupt() override {}
};
