// The application's last line: an exception escaping an event handler is counted, written to
// standard error and, once the event has returned, shown as its failure's title and text with the
// error icon, one box at a time; the program goes on.

#include "support/app_prueba.h"

#include "comun/aplicacion.h"
#include "comun/mensajes.h"

#include <QKeyEvent>
#include <QWidget>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

class Lanza : public QWidget {
public:
    int teclas = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        ++teclas;
        if (e->key() == Qt::Key_A) throw std::runtime_error("falla de prueba");
    }
};

TEST(UltimaLinea, UnaExcepcionDeUnManejadorSeMuestraUnaVezYElProgramaSigue) {
    appPrueba();
    QList<MensajeMostrado> vistos;
    setManejadorMensajes([&vistos](const MensajeMostrado& m) {
        vistos << m;
        return int(mb::IdOk);
    });
    Lanza w;
    w.show();
    // two failures before the first box comes: one box
    QTest::keyClick(&w, Qt::Key_A);
    QTest::keyClick(&w, Qt::Key_A);
    EXPECT_TRUE(vistos.isEmpty()) << "shown inside the event";
    prueba::asienta();
    ASSERT_EQ(vistos.size(), 1);
    EXPECT_EQ(vistos[0].titulo, QStringLiteral("Error"));
    EXPECT_EQ(vistos[0].texto, QStringLiteral("Error: \rfalla de prueba"));
    EXPECT_TRUE(vistos[0].flags & mb::IconError);
    // the program goes on: the window takes the next key, a later failure is shown again
    QTest::keyClick(&w, Qt::Key_B);
    EXPECT_EQ(w.teclas, 3);
    QTest::keyClick(&w, Qt::Key_A);
    prueba::asienta();
    EXPECT_EQ(vistos.size(), 2);
    EXPECT_EQ(Aplicacion::tomaFallos(), 3);
    setManejadorMensajes({});
}

} // namespace
