#include "base/avisos.h"

#include <gtest/gtest.h>

// The one text of a refused quantity, alone and with where and what was given, as the desktop,
// the label list and the handhelds show it.
TEST(CantidadInvalida, OneTextAloneAndWithWhereAndWhat) {
    EXPECT_EQ(TextoCantidadInvalida.toUtf8(), QByteArray("La cantidad especificada no es v\xc3\xa1lida"));
    struct Caso {
        const char* donde;
        const char* cantidad;
        const char* texto;
    } casos[] = {
        {"clave TOR0001", "750123456", "La cantidad especificada no es v\xc3\xa1lida (clave TOR0001): 750123456"},
        {"rengl\xc3\xb3n 2, clave ILU0126", "-0.001",
         "La cantidad especificada no es v\xc3\xa1lida (rengl\xc3\xb3n 2, clave ILU0126): -0.001"},
        // a key is written as it is, place markers and all
        {"clave A%1%2", "3", "La cantidad especificada no es v\xc3\xa1lida (clave A%1%2): 3"},
        {"", "", "La cantidad especificada no es v\xc3\xa1lida (): "},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TextoCantidadInvalidaEn(QString::fromUtf8(c.donde), QString::fromUtf8(c.cantidad)).toUtf8(),
                  QByteArray(c.texto))
            << c.donde;
}
