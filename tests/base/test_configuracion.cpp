/*
 * Checks the catalogue of settings and the functions that read and store its entries in the
 * registry tables of a database. The first test looks at the catalogue alone: unique places, name
 * lengths and defaults that fit their kind. The fixture tests store values through AlmacenRegistro
 * on the connection c and look at the resulting nodes through Observador, which is given just the
 * database path. The last one ties a setting to a document saved in the same transaction.
 */
#include "registro_prueba.h"

#include "base/configuracion.h"

#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

using namespace registro_prueba;
using namespace ajustes;

namespace {

TEST(Catalogo, EverySettingHasOnePlaceAndConsistentValues) {
    QSet<QString> vistos;
    // The folders where a setting of the dialog may live. A new dialog folder has to be added here
    // too.
    const QList<const Carpeta*> delDialogo{&carpetas::Conteos, &carpetas::General, &carpetas::Etiquetas,
                                           &carpetas::Compras, &carpetas::ImportacionCompras};
    int enDialogo = 0;
    for (const Ajuste& a : catalogo()) {
        // The separator keeps different splits of the same letters apart. Two entries with one
        // place would overwrite each other's value.
        const QString donde =
            a.carpeta.sistema + QLatin1Char('|') + a.carpeta.ventana + QLatin1Char('|') + a.nombre;
        EXPECT_FALSE(vistos.contains(donde)) << donde.toStdString();
        vistos.insert(donde);
        EXPECT_LE(a.nombre.size(), AlmacenRegistro::LargoNombre);
        if (!a.enDialogo) {
            // A setting outside the dialog carries no default in the catalogue; the code that
            // reads it passes its own.
            EXPECT_FALSE(a.siFalta.has_value()) << a.nombre.toStdString();
            continue;
        }
        ++enDialogo;
        EXPECT_TRUE(std::any_of(delDialogo.begin(), delDialogo.end(), [&](const Carpeta* c) {
            return c->sistema == a.carpeta.sistema && c->ventana == a.carpeta.ventana;
        })) << a.nombre.toStdString();
        if (!a.siFalta) continue; // derived from the ERP's tables by the dialog
        // A default must be spelled as its kind stores it, "N" for SN but "No" for SiNo. A whole
        // number may have an empty default, which is not parsed.
        switch (a.tipo) {
        case Tipo::SN:
            EXPECT_EQ(*a.siFalta, QStringLiteral("N")) << a.nombre.toStdString();
            break;
        case Tipo::SiNo:
            EXPECT_EQ(*a.siFalta, QStringLiteral("No")) << a.nombre.toStdString();
            break;
        case Tipo::Entero:
            if (!a.siFalta->isEmpty()) {
                bool ok = false;
                a.siFalta->toInt(&ok);
                EXPECT_TRUE(ok) << a.nombre.toStdString();
            }
            break;
        case Tipo::Texto:
            break;
        }
    }
    // The fixed count makes a setting that leaves or joins the dialog by accident show up. It has
    // to change together with the catalogue.
    EXPECT_EQ(enDialogo, 47);
    EXPECT_FALSE(listaprecios.siFalta.has_value());
    EXPECT_FALSE(moneda1.siFalta.has_value());
}

class CatalogoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store works through c, so c is connected before the store is made.
        base.conecta(c);
        obs = std::make_unique<Observador>(base.ruta());
        r = std::make_unique<AlmacenRegistro>(c);
    }
    // The order of these members matters: the store and the observer are destroyed first, then the
    // connection, then the database they use.
    BaseRegistro base;
    Conexiones c;
    std::unique_ptr<Observador> obs;
    std::unique_ptr<AlmacenRegistro> r;
};

TEST_F(CatalogoTest, ReadsTheStoredTextOrTheReadersOwnDefault) {
    // Reading a missing setting creates its node with an empty text, and that empty text still
    // counts as no value. The next reads therefore give the default passed in, "/P", and the
    // dialog's "/P /X", until a real value is stored.
    EXPECT_EQ(Lee(*r, BarTenderParams), QString());
    EXPECT_TRUE(
        obs->nodo({QStringLiteral("Inventarios"), QStringLiteral("BarTenderParams")})); // created empty
    EXPECT_EQ(Lee(*r, BarTenderParams, QStringLiteral("/P")), QStringLiteral("/P"));
    EXPECT_EQ(LeeComoDialogo(*r, BarTenderParams), QStringLiteral("/P /X"));
    Guarda(*r, BarTenderParams, QStringLiteral("/X"));
    EXPECT_EQ(Lee(*r, BarTenderParams, QStringLiteral("/P")), QStringLiteral("/X"));
    EXPECT_EQ(LeeComoDialogo(*r, BarTenderParams), QStringLiteral("/X"));

    // each in its own folder
    Guarda(*r, PrecioPromo, true);
    Guarda(*r, ligar_proveedor, true);
    Guarda(*r, almacen, -1);
    Guarda(*r, ImpExcelRenglonC, 3);
    EXPECT_EQ(obs->nodo({QStringLiteral("Etiquetas"), QStringLiteral("Precio promo")})->valor,
              QStringLiteral("S"));
    EXPECT_EQ(obs->nodo({QStringLiteral("ComprasVorlanta"), QStringLiteral("ligar_proveedor")})->valor,
              QStringLiteral("Si"));
    EXPECT_EQ(obs->nodo({QStringLiteral("ComprasVorlanta"), QStringLiteral("almacen")})->valor,
              QStringLiteral("-1"));
    EXPECT_EQ(
        obs->nodo({QStringLiteral("Vorlanta"), QStringLiteral("Compras"), QStringLiteral("ImpExcelRenglonC")})
            ->valor,
        QStringLiteral("3"));
    EXPECT_TRUE(LeeSiNo(*r, PrecioPromo));
    EXPECT_TRUE(LeeSiNo(*r, ligar_proveedor));
    Guarda(*r, ligar_proveedor, QStringLiteral("S")); // not the kind's "Si"
    EXPECT_FALSE(LeeSiNo(*r, ligar_proveedor));
    EXPECT_FALSE(LeeSiNo(*r, CostoManual)); // missing
}

TEST_F(CatalogoTest, WholeNumbersAreCheckedWhereTheyAreRead) {
    // Without a default a missing number comes back as nullopt, which a caller can tell from a
    // stored 0.
    EXPECT_EQ(LeeEntero(*r, Sucursal), std::nullopt);
    EXPECT_EQ(LeeEntero(*r, Sucursal, 0), 0);
    Guarda(*r, Sucursal, QStringLiteral("12"));
    EXPECT_EQ(LeeEntero(*r, Sucursal), 12);
    Guarda(*r, Sucursal, QStringLiteral("N"));
    // Text that is not a number raises an error naming the folder and the setting, and no default
    // hides it. ADD_FAILURE covers the case where nothing is thrown.
    try {
        LeeEntero(*r, Sucursal);
        ADD_FAILURE();
    } catch (const ErrorRegistro& e) {
        EXPECT_TRUE(e.texto().contains(QStringLiteral("ComprasVorlanta\\Sucursal"))) << e.what();
    }
}

TEST_F(CatalogoTest, NumberedAndPerUserSettings) {
    // numero(3) adds the number to the name, giving listaprecios3, whereas deUsuario inserts the
    // user as a folder above the setting.
    Guarda(*r, listaprecios.numero(3), 42);
    EXPECT_EQ(obs->nodo({QStringLiteral("Inventarios"), QStringLiteral("listaprecios3")})->valor,
              QStringLiteral("42"));
    Guarda(*r, FiltroEstatusFis.deUsuario(QStringLiteral("ANA")), 2);
    EXPECT_EQ(obs->nodo({QStringLiteral("Pravolen"), QStringLiteral("Inventarios"), QStringLiteral("ANA"),
                         QStringLiteral("FiltroEstatusFis")})
                  ->valor,
              QStringLiteral("2"));
    Guarda(*r, Busqueda.deUsuario(QStringLiteral("ANA")), QStringLiteral("Nombre"));
    EXPECT_TRUE(obs->nodo({QStringLiteral("ListaArts"), QStringLiteral("ANA"), QStringLiteral("Busqueda")}));

    const int filas = obs->filasRegistro();
    // A numbered or per-user setting without its number or user has no node to read, and a value
    // of the wrong type does not fit its kind. Both are mistakes of the calling code, so they
    // raise logic_error.
    EXPECT_THROW(Lee(*r, listaprecios), std::logic_error);
    EXPECT_THROW(Lee(*r, FiltroEstatusFis), std::logic_error);
    EXPECT_THROW(Guarda(*r, CostoManual, 1), std::logic_error);
    EXPECT_THROW(Guarda(*r, Sucursal, true), std::logic_error);
    // The refusal must come before any write, so the number of registry rows stays the same.
    EXPECT_EQ(obs->filasRegistro(), filas);
}

// The count folio advances with the count that takes it, or not at all.
TEST_F(CatalogoTest, TheCountFolioAdvancesOnlyWithItsCount) {
    Guarda(*r, FolioInventario, QStringLiteral("A00000001"));
    auto guardaConteo = [&](bool confirma) {
        c.TStart();
        // The folio is read, used and advanced in one write transaction, so the commit or rollback
        // below covers the count and the new folio together.
        const QString folio = Lee(*r, c.fbUpdateTrans, FolioInventario);
        fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
        q.setSql(QStringLiteral(
            "insert into kvo_inventario_fisico (kvo_in_id, folio, estatus) values (-1, :f, 'P')"));
        q.setParam(QStringLiteral("f"), folio);
        q.exec();
        Guarda(*r, c.fbUpdateTrans, FolioInventario, QStringLiteral("A00000002"));
        if (confirma)
            c.TCommit();
        else
            c.TRollback();
    };
    // The rolled back count comes first. The folio must still be A00000001 and the table empty, so
    // the second count can take the same folio and the same kvo_in_id.
    guardaConteo(false);
    EXPECT_EQ(Lee(*r, FolioInventario), QStringLiteral("A00000001"));
    EXPECT_EQ(obs->entero(QStringLiteral("select count(*) from kvo_inventario_fisico")), 0);
    guardaConteo(true);
    EXPECT_EQ(Lee(*r, FolioInventario), QStringLiteral("A00000002"));
    EXPECT_EQ(
        obs->entero(QStringLiteral("select count(*) from kvo_inventario_fisico where folio = 'A00000001'")),
        1);
}

} // namespace
