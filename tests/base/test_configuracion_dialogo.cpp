// The configuration dialog's checks and save without its window, on a copy of the ERP double's
// company FERREALAMO with the program's own tables: a save on a fresh database, the checks, the
// ticked lists and attributes, the "No"/"Si" choices, a locked settings row, the INI fallback.

#include "registro_prueba.h"
#include "support/sql_prueba.h"

#include "base/configuracion_dialogo.h"
#include "base/entorno.h"
#include "base/inifile.h"
#include "base/registro.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace registro_prueba;
using namespace ajustes;

namespace {

// Each test has its own company copy, reached by two routes: the dialog's functions use c and
// registro, while sql opens the same database by its path. That second connection sees only
// committed rows, so a value read through it was really stored.
class ConfigDialogoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any configuration is loaded, because the preset label file and formats folder
        // are built under this path.
        qputenv(VariableDatosPrograma, datos.path().toLocal8Bit());
        base.conecta(c);
        registro = std::make_unique<AlmacenRegistro>(c);
        sql = std::make_unique<testenv::Sql>(base.ruta());
    }
    void TearDown() override {
        // The reader and the settings store go first, since the store was built on the connections
        // closed here.
        sql.reset();
        registro.reset();
        c.cerrar();
    }

    // Every stored value by its path ("Pravolen\Inventarios\Folio Inventario").
    QMap<QString, QString> valores() {
        // Folders and values are collected apart first: the query has no order, so a value can
        // arrive before the folder that holds it.
        QMap<int, std::pair<QString, int>> carpetas;
        QList<std::tuple<QString, int, QString>> vals;
        for (const QString& f : sql->filas(QStringLiteral(
                 "select registro_id, tipo, padre_id, coalesce(valor, ''), nombre from kvo_registro"))) {
            const QStringList p = f.split(QLatin1Char('|'));
            // The name is selected last so that bars inside it can be joined again: "7|V|3|S|a|b"
            // gives the name "a|b".
            const QString nombre = p.mid(4).join(QLatin1Char('|'));
            if (p[1] == QLatin1String("F"))
                carpetas[p[0].toInt()] = {nombre, p[2].toInt()};
            else
                vals.append({nombre, p[2].toInt(), p[3]});
        }
        QMap<QString, QString> r;
        for (const auto& [nombre, padre, valor] : vals) {
            QString ruta = nombre;
            // Climbs to the root, putting each folder name in front. With folder 5 "Inventarios"
            // under folder 2 "Pravolen", itself under 0, "Folio Inventario" becomes
            // "Inventarios\Folio Inventario" and then the full path. An unknown parent id also
            // ends the climb.
            for (int id = padre; id != 0 && carpetas.contains(id); id = carpetas[id].second)
                ruta = carpetas[id].first + QLatin1Char('\\') + ruta;
            r[ruta] = valor;
        }
        return r;
    }
    // The marker keeps a setting without a row apart from one stored as an empty text.
    QString valor(const Ajuste& a) { return valores().value(a.ruta(), QStringLiteral("<none>")); }

    Configuracion carga() { return CargaConfiguracion(c, *registro); }
    Rechazo guarda(const Configuracion& k, const QString& ini = QString()) {
        return GuardaConfiguracion(c, *registro, k.valores, carga().valores, k.listas, ini);
    }

    // Members are destroyed in reverse order, so the temporary folder outlives the database copy,
    // the connections and the objects that use them.
    testenv::TempDir datos;
    BaseRegistro base;
    Conexiones c;
    std::unique_ptr<AlmacenRegistro> registro;
    std::unique_ptr<testenv::Sql> sql;
};

TEST_F(ConfigDialogoTest, SaveOnAFreshDatabaseStoresEverySettingAsShownAndNoOther) {
    const Configuracion k = carga();
    ASSERT_EQ(guarda(k), Rechazo::Ninguno);
    QMap<QString, QString> esperado;
    // These expectations win over the catalogue's own preset, for instance where the value comes
    // from the company's rows or the data folder.
    const QMap<QString, QString> derivados{
        {QStringLiteral("listaprecios1"), QStringLiteral("11")}, // the list whose id_interno is "L"
        {QStringLiteral("listaprecios2"), QString()},
        {QStringLiteral("listaprecios3"), QString()},
        {QStringLiteral("moneda1"), QStringLiteral("1")}, // the local currency
        {QStringLiteral("BarTenderText"), datos.path() + QStringLiteral("/Ostrevia/Etiquetas/ARTS_PRECIO.TXT")},
        {QStringLiteral("CarpetaFormatos"), datos.path() + QStringLiteral("/Ostrevia/Etiquetas/Formatos/")},
        {QStringLiteral("Folio Inventario"), QStringLiteral("000000000")},
        {QStringLiteral("almacen"), QStringLiteral("-1")},
        {QStringLiteral("PrecioCompra/UltCosto"), QStringLiteral("1")},
    };
    for (const Ajuste& a : catalogo()) {
        // Left out of the expected map on purpose: the whole maps are compared below, so storing
        // such a setting fails the test.
        if (!a.enDialogo) continue;
        if (a.numerado) {
            // one per price list, or per attribute, of the company
            const qsizetype cuantos = a.nombre == QLatin1String("CampoPartEtiqueta") ? k.listas.atributos.size()
                                                                                     : k.listas.listasPrecios.size();
            for (int n = 1; n <= cuantos; ++n) {
                // With three price lists this expects "11" for listaprecios1 and empty texts for 2
                // and 3. Names missing from derivados give an empty text, so the attribute entries
                // are expected empty too.
                const Ajuste x = a.numero(n);
                esperado[x.ruta()] = derivados.value(x.nombre);
            }
            continue;
        }
        esperado[a.ruta()] = derivados.contains(a.nombre) ? derivados[a.nombre] : a.siFalta.value_or(QString());
    }
    EXPECT_EQ(valores(), esperado);
    // A blank folder setting reads back as the preset folder, so it does not mean "no folder".
    Guarda(*registro, CarpetaFormatos, QString());
    EXPECT_EQ(LeeComoDialogo(*registro, CarpetaFormatos), datos.path() + QStringLiteral("/Ostrevia/Etiquetas/Formatos/"));
}

TEST_F(ConfigDialogoTest, InventoryChecksStoreNothingWhenTheyRefuse) {
    struct Caso {
        QString folio;
        bool usarSucursales;
        std::optional<int> sucursal;
        Rechazo rechazo;
        const char* guardado; // "Folio Inventario" afterwards
    };
    // Accepted numbers are stored nine characters long, letters in upper case and digits padded
    // with zeros: "b7" becomes "B" and eight digits. An empty text gives all zeros, yet a zero
    // typed after letters, as in "A0", is refused.
    const Caso casos[] = {
        {QStringLiteral("ABCD1"), false, {}, Rechazo::Folio, ""},
        {QStringLiteral("A0"), false, {}, Rechazo::Folio, ""},
        {QStringLiteral("INV000"), false, {}, Rechazo::Folio, ""},
        {QStringLiteral("A-12"), false, {}, Rechazo::Folio, ""},
        {QStringLiteral("A12"), true, {}, Rechazo::Sucursal, ""},
        {QStringLiteral("A12"), true, 0, Rechazo::Sucursal, ""},
        {QStringLiteral("A12"), false, {}, Rechazo::Ninguno, "A00000012"},
        {QStringLiteral("b7"), true, 151, Rechazo::Ninguno, "B00000007"},
        {QStringLiteral("INV123456"), false, {}, Rechazo::Ninguno, "INV123456"},
        {QString(), false, {}, Rechazo::Ninguno, "000000000"},
    };
    for (const Caso& caso : casos) {
        // The cases share one database, so both rows are blanked each round; otherwise a refused
        // case could find what another one stored.
        Guarda(*registro, FolioInventario, QString());
        Guarda(*registro, CostoManual, QString());
        Configuracion k = carga();
        k.valores.folio = caso.folio;
        k.valores.usarSucursales = caso.usarSucursales;
        k.valores.sucursal = caso.sucursal;
        // Witness for the rest of the save: it ends as "S" when the save goes through and stays
        // blank when the folio or the branch is refused.
        k.valores.costoManual = true;
        EXPECT_EQ(guarda(k), caso.rechazo) << caso.folio.toStdString();
        EXPECT_EQ(valor(FolioInventario), QLatin1String(caso.guardado)) << caso.folio.toStdString();
        EXPECT_EQ(valor(CostoManual), caso.rechazo == Rechazo::Ninguno ? QStringLiteral("S") : QString());
    }
    EXPECT_EQ(TextoRechazo(Rechazo::Folio), QStringLiteral("Indique un folio correcto"));
    EXPECT_EQ(TextoRechazo(Rechazo::Sucursal), QStringLiteral("Seleccione una sucursal."));
}

// A refusal on the label side comes after the inventory settings were accepted and stored. Unlike
// a wrong folio it leaves part of the dialog saved, so a refusal does not always mean that nothing
// changed.
TEST_F(ConfigDialogoTest, LabelChecksKeepTheCountSettingsAndStoreNothingElse) {
    struct Caso {
        QList<int> listas;
        bool claveAlterna;
        std::optional<int> rolEtiqueta, rolAlterna;
        Rechazo rechazo;
    };
    const Caso casos[] = {
        {{}, false, {}, {}, Rechazo::ListaEtiquetas},
        {{999}, false, {}, {}, Rechazo::ListaEtiquetas}, // a list that is gone is no list
        {{12}, true, 401, 401, Rechazo::ClaveAlterna},
        {{12}, true, {}, {}, Rechazo::ClaveAlterna}, // neither role chosen: two equal choices
        {{12}, false, 401, 401, Rechazo::Ninguno}, // the same role is fine while "Clave alterna:" is off
        {{12}, true, 401, 402, Rechazo::Ninguno},
    };
    for (const Caso& caso : casos) {
        Guarda(*registro, FolioInventario, QString());
        Guarda(*registro, moneda1, QString());
        Guarda(*registro, ClaveAlterna, QString());
        Configuracion k = carga();
        k.valores.folio = QStringLiteral("C5");
        k.valores.listasEtiquetas = caso.listas;
        k.valores.claveAlterna = caso.claveAlterna;
        k.valores.rolEtiqueta = caso.rolEtiqueta;
        k.valores.rolAlterna = caso.rolAlterna;
        EXPECT_EQ(guarda(k), caso.rechazo);
        EXPECT_EQ(valor(FolioInventario), QStringLiteral("C00000005")); // stored in every case
        const bool todo = caso.rechazo == Rechazo::Ninguno;
        // Although the row was blanked, loading gives the local currency again, so an accepted
        // save writes "1" without the test setting it.
        EXPECT_EQ(valor(moneda1), todo ? QStringLiteral("1") : QString());
        EXPECT_EQ(valor(ClaveAlterna), todo ? (caso.claveAlterna ? QStringLiteral("S") : QStringLiteral("N"))
                                            : QString());
    }
    EXPECT_EQ(TextoRechazo(Rechazo::ListaEtiquetas), QStringLiteral("Seleccione una lista de precios"));
    EXPECT_EQ(TextoRechazo(Rechazo::ClaveAlterna),
              QStringLiteral("Debe seleccionar un valor diferente en la clave alterna o cambiar clave etiqueta."));
}

TEST_F(ConfigDialogoTest, TickedListsAndAttributesByIdInTheControlsOrder) {
    // Two more lists make five, picked to upset anything that goes by name: one repeats "Mayoreo",
    // the other has a comma in its name.
    sql->exec(QStringLiteral("insert into precios_empresa (precio_empresa_id, nombre) values (14, 'Mayoreo')"));
    sql->exec(QStringLiteral("insert into precios_empresa (precio_empresa_id, nombre) values (15, 'Con, coma')"));
    Configuracion k = carga();
    ASSERT_EQ(k.listas.listasPrecios.size(), 5);
    k.valores.listasEtiquetas = {11, 14, 13, 12}; // order of ticking does not matter
    ASSERT_EQ(guarda(k), Rechazo::Ninguno);
    QStringList l;
    for (int n = 1; n <= 5; ++n)
        l << valor(listaprecios.numero(n));
    // by name: "Con, coma", "Distribuidor", "Mayoreo" (12 or 14 as read), "Mayoreo", "Precio de lista"
    EXPECT_EQ(l[0], QStringLiteral("13"));
    // Two lists share a name, so sorting by name does not settle which comes first; the sets
    // accept either order.
    EXPECT_EQ(QSet<QString>({l[1], l[2]}), QSet<QString>({QStringLiteral("12"), QStringLiteral("14")}));
    EXPECT_EQ(l[3], QStringLiteral("11"));
    EXPECT_EQ(l[4], QString());

    // four then two: the numbers above stay empty
    k = carga();
    EXPECT_EQ(k.valores.listasEtiquetas.size(), 4);
    // "Con, coma" sorts before "Precio de lista", so 15 takes number 1 and 11 number 2. Numbers 3
    // and 4 still hold ids from the save before and must be overwritten, or the next load would
    // tick them again.
    k.valores.listasEtiquetas = {15, 11};
    ASSERT_EQ(guarda(k), Rechazo::Ninguno);
    l.clear();
    for (int n = 1; n <= 5; ++n)
        l << valor(listaprecios.numero(n));
    EXPECT_EQ(l, (QStringList{QStringLiteral("15"), QStringLiteral("11"), QString(), QString(), QString()}));

    // ids of deleted lists and attributes are dropped on the next save
    Guarda(*registro, CampoPartEtiqueta.numero(1), QStringLiteral("503"));
    Guarda(*registro, CampoPartEtiqueta.numero(2), QStringLiteral("501"));
    sql->exec(QStringLiteral("delete from precios_empresa where precio_empresa_id = 15"));
    sql->exec(QStringLiteral("delete from atributos where atributo_id = 503"));
    k = carga();
    EXPECT_EQ(k.valores.listasEtiquetas, QList<int>{11});
    EXPECT_EQ(k.valores.atributos, QList<int>{501});
    ASSERT_EQ(guarda(k), Rechazo::Ninguno);
    EXPECT_EQ(valor(listaprecios.numero(1)), QStringLiteral("11"));
    EXPECT_EQ(valor(listaprecios.numero(2)), QString());
    // one entry per attribute by name: Color, Fecha de alta, Importado, Marca (501), Modelo (502)
    for (int n : {1, 2, 3, 5})
        EXPECT_EQ(valor(CampoPartEtiqueta.numero(n)), QString()) << n;
    // Attributes keep one place each, whereas ticked price lists close up from number 1. Marca is
    // fourth by name, so 501 moves from number 2, where it was put by hand, to number 4.
    EXPECT_EQ(valor(CampoPartEtiqueta.numero(4)), QStringLiteral("501"));
}

TEST_F(ConfigDialogoTest, YesNoChoicesAndCostSource) {
    struct Caso {
        const Ajuste* a;
        QString guardado, mostrado;
    };
    // Unknown text is treated differently by setting: ligar_proveedor takes "X" as "Si", while
    // fecha_editable matches neither choice and ends up empty. Case matters too, as "si" is
    // dropped for AcomularArtCol.
    const Caso casos[] = {
        {&ligar_proveedor, QStringLiteral("X"), QStringLiteral("Si")},
        {&ligar_proveedor, QStringLiteral("No"), QStringLiteral("No")},
        {&ligar_proveedor, QString(), QStringLiteral("No")},
        {&fecha_editable, QStringLiteral("X"), QString()},
        {&fecha_editable, QStringLiteral("Si"), QStringLiteral("Si")},
        {&fecha_editable, QString(), QStringLiteral("No")},
        {&AcomularArtCol, QStringLiteral("si"), QString()},
    };
    for (const Caso& caso : casos) {
        Guarda(*registro, *caso.a, caso.guardado);
        // The "2" is read as the last-cost choice and written back as "1", so loading and saving
        // can change the stored text with nothing edited.
        Guarda(*registro, PrecioCompraUltCosto, QStringLiteral("2"));
        const Configuracion k = carga();
        EXPECT_EQ(k.valores.ultimoCosto, true);
        ASSERT_EQ(guarda(k), Rechazo::Ninguno);
        EXPECT_EQ(valor(*caso.a), caso.mostrado) << caso.a->nombre.toStdString() << caso.guardado.toStdString();
        EXPECT_EQ(valor(PrecioCompraUltCosto), QStringLiteral("1"));
    }
    Guarda(*registro, PrecioCompraUltCosto, QStringLiteral("0"));
    EXPECT_FALSE(carga().valores.ultimoCosto);
}

TEST_F(ConfigDialogoTest, LockedSettingsRowStoresNothingOfTheSave) {
    Configuracion k = carga();
    // Makes sure the pt_address row exists; without it the update below would lock nothing.
    ASSERT_EQ(guarda(k), Rechazo::Ninguno);
    const QMap<QString, QString> antes = valores();
    testenv::Sql otro(base.ruta());
    fb::Statement q(otro.db, &otro.tr);
    q.setSql(QStringLiteral("update kvo_registro set valor = 'Z' where nombre = 'pt_address' and tipo = 'V'"));
    q.exec(); // held uncommitted by another connection
    // The folio would survive a refused label check, so finding it unchanged afterwards shows that
    // a database error undoes the inventory part as well.
    k.valores.folio = QStringLiteral("Q9");
    k.valores.ptAddress = QStringLiteral("B");
    k.valores.listasEtiquetas = {12, 13};
    EXPECT_THROW(guarda(k), fb::Error);
    // Ends the other connection's update before the comparison, so its "Z" is discarded and cannot
    // show up in valores().
    otro.tr.rollback();
    EXPECT_EQ(valores(), antes);
}

TEST_F(ConfigDialogoTest, SaveEmptiesTheIniPriceLists) {
    const QString ini = datos.file(QStringLiteral("etiquetas.ini"));
    ArchivoIni f(ini);
    f.WriteString(QStringLiteral("Inventarios"), QStringLiteral("listaprecios1"), QStringLiteral("12"));
    f.WriteString(QStringLiteral("Inventarios"), QStringLiteral("listaprecios2"), QStringLiteral("13"));
    f.WriteString(QStringLiteral("Inventarios"), QStringLiteral("pt_address"), QStringLiteral("B"));
    Configuracion k = carga();
    k.valores.listasEtiquetas.clear();
    ASSERT_EQ(guarda(k, ini), Rechazo::ListaEtiquetas); // a refused save leaves the file
    EXPECT_EQ(f.ReadString(QStringLiteral("Inventarios"), QStringLiteral("listaprecios1"), QString()),
              QStringLiteral("12"));
    k.valores.listasEtiquetas = {11};
    ASSERT_EQ(guarda(k, ini), Rechazo::Ninguno);
    for (const char* n : {"listaprecios1", "listaprecios2"}) {
        // The keys are emptied, not deleted: a deleted key would give the default "x" in the next
        // check.
        EXPECT_TRUE(f.ValueExists(QStringLiteral("Inventarios"), QLatin1String(n)));
        EXPECT_EQ(f.ReadString(QStringLiteral("Inventarios"), QLatin1String(n), QStringLiteral("x")), QString());
    }
    // Only keys already in the file are emptied; the company's third price list gets no line of
    // its own.
    EXPECT_FALSE(f.ValueExists(QStringLiteral("Inventarios"), QStringLiteral("listaprecios3")));
    EXPECT_EQ(f.ReadString(QStringLiteral("Inventarios"), QStringLiteral("pt_address"), QString()),
              QStringLiteral("B"));
}

TEST_F(ConfigDialogoTest, ValuesByNameAsTheDialogWouldTakeThem) {
    // All cases work on this one configuration, so accepted values pile up and a refused one must
    // leave the earlier value alone: the save at the end has to store "INV000001", not "INV0".
    Configuracion k = carga();
    struct Caso {
        const char* nombre;
        QString valor;
        bool acepta;
    };
    // A value has to be written the way its setting stores it: CostoManual takes "S" and refuses
    // "Si", while fecha_editable takes "Si".
    const Caso casos[] = {
        {"Folio Inventario", QStringLiteral("INV000001"), true},
        {"Folio Inventario", QStringLiteral("INV0"), false},
        {"PrecioArticulosColectora", QStringLiteral("11"), true},
        {"PrecioArticulosColectora", QStringLiteral("-1"), true},
        {"PrecioArticulosColectora", QStringLiteral("99"), false},
        {"listaprecios1", QStringLiteral("12"), true},
        {"listaprecios2", QStringLiteral("13"), true},
        {"listaprecios4", QStringLiteral("11"), false}, // there are three lists
        {"CostoManual", QStringLiteral("S"), true},
        {"CostoManual", QStringLiteral("Si"), false},
        {"fecha_editable", QStringLiteral("Si"), true},
        {"com", QStringLiteral("20"), false},
        {"com", QStringLiteral("4"), true},
        {"ImpExcelClaveStrC", QStringLiteral("ABCD"), false},
        {"almacen", QStringLiteral("161"), true},
        {"serie", QStringLiteral("FC"), true},
        {"serie", QStringLiteral("OC"), false}, // an order series is no purchase series
        {"Impresion", QStringLiteral("B"), false},
        {"Impresion", QStringLiteral("C"), true},
        {"CarpetaFormatos", QStringLiteral("/srv/etiquetas/formatos/"), true}, // kept as read, so as preset
        {"TipoCostoCol", QStringLiteral("2"), false},
        {"InvKvo_DB", QStringLiteral("1"), false},
    };
    for (const Caso& caso : casos) {
        QString error;
        EXPECT_EQ(PonValor(k.valores, k.listas, QLatin1String(caso.nombre), caso.valor, &error), caso.acepta)
            << caso.nombre << "=" << caso.valor.toStdString();
        // The message and the result must agree: there is an error text exactly when the value is
        // refused.
        EXPECT_EQ(error.isEmpty(), caso.acepta) << error.toStdString();
    }
    ASSERT_EQ(guarda(k), Rechazo::Ninguno);
    EXPECT_EQ(valor(FolioInventario), QStringLiteral("INV000001"));
    EXPECT_EQ(valor(PrecioArticulosColectora), QStringLiteral("-1"));
    EXPECT_EQ(valor(listaprecios.numero(1)), QStringLiteral("13")); // control's order: Distribuidor, Mayoreo
    EXPECT_EQ(valor(listaprecios.numero(2)), QStringLiteral("12"));
    EXPECT_EQ(valor(com), QStringLiteral("4"));
    EXPECT_EQ(valor(almacen), QStringLiteral("161"));
    EXPECT_EQ(valor(CarpetaFormatos), QStringLiteral("/srv/etiquetas/formatos/"));
}

} // namespace
