#pragma once

// The one QApplication of a test process, and a hand's worth of input for driving real widgets
// (keys and clicks go through the application's event delivery, as a person's do).

#include "comun/aplicacion.h"

#include <QApplication>
#include <QTest>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

// An exception that reached the application's last line during a test fails that test: the
// handlers keep their own catches. Placed before the result printer, so the test is reported failed.
class VigiaUltimaLinea : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { Aplicacion::tomaFallos(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (const int n = Aplicacion::tomaFallos())
            ADD_FAILURE() << n << " exception(s) escaped an event handler (see standard error)";
    }
};

inline QApplication* appPrueba() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    static int argc = 1;
    static char nombre[] = "test_shell";
    static char* argv[] = {nombre, nullptr};
    ::testing::TestEventListeners& oyentes = ::testing::UnitTest::GetInstance()->listeners();
    ::testing::TestEventListener* impresor = oyentes.Release(oyentes.default_result_printer());
    oyentes.Append(new VigiaUltimaLinea);
    if (impresor) oyentes.Append(impresor);
    // never destroyed: at exit Qt's own globals may already be gone
    return new Aplicacion(argc, argv);
}

namespace prueba {

inline void tecla(QWidget* w, int key, const QString& texto = QString(),
                  Qt::KeyboardModifiers mod = Qt::NoModifier) {
    QKeyEvent presiona(QEvent::KeyPress, key, mod, texto);
    QApplication::sendEvent(w, &presiona);
    QKeyEvent suelta(QEvent::KeyRelease, key, mod, texto);
    QApplication::sendEvent(w, &suelta);
}

// Types the text one key at a time.
inline void escribe(QWidget* w, const QString& texto) {
    for (const QChar ch : texto) {
        const QChar mayus = ch.toUpper();
        const int key = (mayus.unicode() < 128) ? int(mayus.unicode()) : int(Qt::Key_unknown);
        tecla(w, key, QString(ch), ch.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
    }
}

inline void clic(QWidget* w) {
    const QPointF centro = QRectF(w->rect()).center();
    const QPointF global = w->mapToGlobal(centro);
    QMouseEvent presiona(QEvent::MouseButtonPress, centro, global, Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
    QApplication::sendEvent(w, &presiona);
    QMouseEvent suelta(QEvent::MouseButtonRelease, centro, global, Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
    QApplication::sendEvent(w, &suelta);
}

// Clicks the window where `w` shows, as a mouse does: the window finds the widget under the point.
// False, and no click, when another widget covers that place.
inline bool clicEnSuLugar(QWidget* w) {
    QWidget* ventana = w->window();
    const QPoint p = w->mapTo(ventana, w->rect().center());
    QWidget* ahi = ventana->childAt(p);
    if (ahi != w && !w->isAncestorOf(ahi)) return false;
    QTest::mouseClick(ventana->windowHandle(), Qt::LeftButton, {}, p);
    return true;
}

// Lets what the last input set going run to its end (queued focus moves, zero timers) before the
// next key, also on a busy machine where a timed wait may end before they ran.
inline void asienta(int ms = 30) {
    QTest::qWait(ms);
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Lets queued work run until `listo` holds (a resize reaching the layouts, say); false after the
// time is up.
inline bool asientaHasta(const std::function<bool()>& listo, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!listo() && t.elapsed() < ms)
        asienta(10);
    return listo();
}

// Waits until the window is the active one; false after the time is up.
inline bool esperaActiva(QWidget* w, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!w->window()->isActiveWindow() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return w->window()->isActiveWindow();
}

// A picture of the window for a person to look at, when KVO_CAPTURAS names a folder.
inline void captura(QWidget* w, const QString& nombre) {
    const QString carpeta = qEnvironmentVariable("KVO_CAPTURAS");
    if (!carpeta.isEmpty()) w->grab().save(carpeta + QLatin1Char('/') + nombre);
}

} // namespace prueba
