// "Colectora" of the label window with a stand-in for the collector utility: each reading takes
// only the "conteo.txt" its own run of the utility wrote.

#include "cenefa_prueba.h"

#include <QAction>
#include <QFile>

using namespace etiquetas;

namespace {

class CenefaColectora : public prueba_cenefa::Ventana {
protected:
    // The utility writes "conteo.txt" beside the batch file it is given only while the file
    // "escribe" lies beside it.
    QString utilidad() {
        const QString ruta = programa.file(QStringLiteral("ptcomm.sh"));
        QFile f(ruta);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "d=$(dirname \"$0\")\n"
                "[ -f \"$d/escribe\" ] || exit 0\n"
                "for a in \"$@\"; do case \"$a\" in /batch:*) b=\"${a#/batch:}\";; esac; done\n"
                "printf 'TOR0001,2\\r\\nTOR0002,3\\r\\n' > \"$(dirname \"$b\")/conteo.txt\"\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return ruta;
    }
    void escribe(bool si) {
        const QString marca = programa.file(QStringLiteral("escribe"));
        if (!si) {
            QFile::remove(marca);
            return;
        }
        QFile f(marca);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    }

    testenv::TempDir programa;
};

TEST_F(CenefaColectora, AReadingWhoseUtilityWritesNothingLeavesTheList) {
    guarda(ajustes::exe_ptcomm, utilidad());
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);

    escribe(true); // handheld A read
    w->aColectora->trigger();
    prueba::asienta();
    EXPECT_EQ(cuentas(w), (QStringList{"TOR0001x2", "TOR0002x3"}));
    EXPECT_EQ(mensajes, QStringList{QString::fromUtf8("¿Desea cargar los artículos de la colectora?")});

    // handheld B docked badly: the utility writes nothing, A's file is still there
    w->core().AgregaArt(QStringLiteral("TOR0003"), 0, 4);
    const QStringList antes = cuentas(w);
    ASSERT_EQ(antes, (QStringList{"TOR0001x2", "TOR0002x3", "TOR0003x4"}));
    escribe(false);
    mensajes.clear();
    w->aColectora->trigger();
    prueba::asienta();
    EXPECT_EQ(cuentas(w), antes);
    EXPECT_EQ(mensajes, QStringList{QString::fromUtf8("¿Desea cargar los artículos de la colectora?")});
    EXPECT_TRUE(w->isEnabled());

    // the next good reading is taken again
    escribe(true);
    w->aColectora->trigger();
    prueba::asienta();
    EXPECT_EQ(cuentas(w), (QStringList{"TOR0001x2", "TOR0002x3"}));
}

} // namespace
