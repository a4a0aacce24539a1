// Capture of lines (keys, article checks), articles not counted, and loading a count by status.

#include "conteo_prueba.h"

#include "comun/mensajes.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace conteo_prueba;

namespace {

// Fixture for reading keys, checking articles, listing uncounted ones and loading counts, all
// through the service that session ana holds. Tests prepare rows directly with sql, call the
// service, then compare its answer with expected values or with a second query of their own, so a
// mistake in the service's SQL is not repeated in the check. GoogleTest builds a new fixture
// object for each test.
class ConteoCapturaTest : public ::testing::Test {
protected:
    // The body runs after the members are built, so ana's registry already exists here. The
    // setting is in place before a test saves its first count with GuardarInventario.
    ConteoCapturaTest() { ajustes::Guarda(*ana.reg, ajustes::FolioInventario, QStringLiteral("INV000001")); }

    // Sets the quantity on hand of an article in warehouse 161.
    void existencia(int articulo, double objetivo) {
        // The helper is given both the current quantity and the target, so a test can ask for a
        // final value without knowing what the article had. Reading it back through the service
        // proves that later checks start from that figure. A failed ASSERT leaves only this
        // helper; the calling test goes on.
        sql.ajustaExistencia(articulo, 161, ana->Existencia(articulo, 161), objetivo);
        ASSERT_DOUBLE_EQ(ana->Existencia(articulo, 161), objetivo);
    }

    // Declaration order matters: sql and ana both take their path from base, so base must be built
    // first. Destruction runs the other way, so both are gone before base is destroyed.
    Base base;
    Sql sql{base.ruta()};
    Sesion ana{base.ruta(), QStringLiteral("ANA")};
};

// The look-up reports through two values: an article id, 0 when nothing was found, and a text that
// is empty when there is nothing to tell the user. Blank input gives 0 with no text, so a caller
// must not take an id of 0 alone as an error to show.
TEST_F(ConteoCapturaTest, ClaveTecleadaOEscaneada) {
    const int tor1 = sql.articulo(QStringLiteral("TOR0001"));
    const QString barras = sql.valor(QStringLiteral(
        "select first 1 clave_articulo from claves_articulos where rol_clave_art_id = 402 and articulo_id = :a"),
        {{"a", qint64(sql.articulo(QStringLiteral("TOR0003")))}});
    struct Caso {
        QString texto;
        int articulo;
        QString mensaje;
    };
    // Letter case counts: 'TOR0001' is found and 'tor0001' is not, while 'kit-plomeria' is a key
    // stored in lower case and leads to KIT001. The message quotes the text as it was typed.
    const QList<Caso> casos = {
        {"TOR0001", tor1, ""},
        {" TOR 0001\r\n", tor1, ""}, // blanks anywhere go before the look-up
        {"kit-plomeria", sql.articulo(QStringLiteral("KIT001")), ""},
        {"tor0001", 0, QString::fromUtf8("El artículo con clave: 'tor0001' no existe, favor de verificar")},
        {"NOEXISTE", 0, QString::fromUtf8("El artículo con clave: 'NOEXISTE' no existe, favor de verificar")},
        {"", 0, ""},
        {"  \r\n", 0, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        const ClaveCapturada k = ana->BuscaClave(c.texto);
        EXPECT_EQ(k.articuloId, c.articulo);
        EXPECT_EQ(k.texto, c.mensaje);
        EXPECT_EQ(k.titulo, c.mensaje.isEmpty() ? QString() : QStringLiteral("Aviso del sistema"));
    }
    // a bar code gives a line with the principal key
    if (!barras.isEmpty()) {
        const ClaveCapturada k = ana->BuscaClave(barras);
        // Asking about stock is switched off, so the article's quantity on hand cannot turn the
        // answer into a question. The new line is built from the validated article and not from
        // the scanned text, which is why it carries TOR0003 although another key was read.
        const ValidacionArticulo v = ana->ValidaArticulo(k.articuloId, 161, true, false);
        ASSERT_EQ(v.resultado, ValidacionArticulo::Acepta);
        EXPECT_EQ(ServicioConteos::NuevaLinea(v.articulo, 1).clave, QStringLiteral("TOR0003"));
    }
}

// ValidaArticulo has three outcomes: reject, ask, or accept. Each case breaks one condition and
// leaves the others met where it can; 'not editing', for example, uses an article with 5 on hand,
// so only the edit flag can explain the rejection.
TEST_F(ConteoCapturaTest, RechazosDelArticuloCapturado) {
    const int cero = sql.articulo(QStringLiteral("TOR0010"));
    const int fraccion = sql.articulo(QStringLiteral("TOR0011"));
    const int negativo = sql.articulo(QStringLiteral("TOR0012"));
    const int conExistencia = sql.articulo(QStringLiteral("TOR0013"));
    // These four quantities mark the edges of the stock question. With asking on, 0 and 0.4 both
    // lead to the question, since 0.4 has no whole unit, while -3 and 5 are accepted because their
    // whole part is not zero.
    existencia(cero, 0);
    existencia(fraccion, 0.4);
    existencia(negativo, -3);
    existencia(conExistencia, 5);
    // There is no order by, so any retired article may come back. The expected text names no
    // article, so the case does not depend on which one it is.
    const int baja = int(sql.entero(QStringLiteral("select first 1 articulo_id from articulos where estatus = 'B'")));
    const QString pregunta =
        QString::fromUtf8("El Artículo no cuenta con existencia. ¿Desea continuar y agregarlo igualmente?");

    struct Caso {
        const char* nombre;
        int articulo;
        bool edicion;
        bool preguntar; // "NoArtSinExistencia"
        ValidacionArticulo::Resultado resultado;
        QString texto;
    };
    // An id of 0 is rejected without a text, unlike 99999999, which is rejected with one: the
    // first means that no article was given, the second that the given one does not exist. The
    // last case repeats the article with 0 on hand with asking off and is accepted, so the setting
    // alone decides whether the user is asked.
    const QList<Caso> casos = {
        {"no article", 0, true, true, ValidacionArticulo::Rechaza, ""},
        {"not editing", conExistencia, false, false, ValidacionArticulo::Rechaza,
         QString::fromUtf8("No se está modificando el documento, no se permite agregar artículos")},
        {"unknown article", 99999999, true, false, ValidacionArticulo::Rechaza, QString::fromUtf8("El artículo no existe")},
        {"not storable", sql.articulo(QStringLiteral("SERV001")), true, false, ValidacionArticulo::Rechaza,
         QString::fromUtf8("El artículo no es almacenable.")},
        {"retired", baja, true, false, ValidacionArticulo::Rechaza, QString::fromUtf8("El artículo está dado de baja")},
        {"none on hand, asking", cero, true, true, ValidacionArticulo::Pregunta, pregunta},
        {"0.4 on hand counts as none", fraccion, true, true, ValidacionArticulo::Pregunta, pregunta},
        {"negative on hand does not ask", negativo, true, true, ValidacionArticulo::Acepta, ""},
        {"on hand", conExistencia, true, true, ValidacionArticulo::Acepta, ""},
        {"none on hand, not asking", cero, true, false, ValidacionArticulo::Acepta, ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const ValidacionArticulo v = ana->ValidaArticulo(c.articulo, 161, c.edicion, c.preguntar);
        EXPECT_EQ(v.resultado, c.resultado);
        EXPECT_EQ(v.texto, c.texto);
        // The second button of a Yes/No box is No, so pressing Enter without reading does not add
        // the article. Flags are compared as a whole, so an extra or missing one fails too.
        if (c.resultado == ValidacionArticulo::Pregunta) {
            EXPECT_EQ(v.titulo, QStringLiteral("Sin existencia"));
            EXPECT_EQ(v.flags, mb::YesNo | mb::IconQuestion | mb::DefButton2);
        } else if (!c.texto.isEmpty()) {
            EXPECT_EQ(v.titulo, QStringLiteral("Aviso del sistema"));
            EXPECT_EQ(v.flags, mb::IconInformation);
        }
        // The article's data must be filled for a question as well as for an acceptance, because a
        // Yes from the user leads to a line built from the same result. A rejection promises no
        // article data, so none is checked.
        if (c.resultado != ValidacionArticulo::Rechaza) {
            EXPECT_EQ(v.articulo.id, c.articulo);
            EXPECT_EQ(v.articulo.existencia, ana->Existencia(c.articulo, 161));
            EXPECT_TRUE(v.articulo.clave.startsWith(QStringLiteral("TOR00")));
            EXPECT_FALSE(v.articulo.nombre.isEmpty());
            EXPECT_FALSE(v.articulo.unidad.isEmpty());
        }
    }
    // The milliseconds are cut off, not rounded: 10:05:07.999 becomes 10:05:07 and not 10:05:08.
    // The line's quantity on hand is taken over from the validated article, here 5.
    const LineaConteo l = ServicioConteos::NuevaLinea(ana->ValidaArticulo(conExistencia, 161, true, false).articulo, 1,
                                                      QDateTime(QDate(2025, 7, 1), QTime(10, 5, 7, 999)));
    EXPECT_EQ(l.fechaHora, QDateTime(QDate(2025, 7, 1), QTime(10, 5, 7)));
    EXPECT_EQ(l.existencia, 5);
}

// NoContados returns a zero-quantity line for each eligible article that the given lines lack. The
// test first adds rows that would make a plain join repeat an article, then checks the full list,
// and last the three narrower filters against it.
TEST_F(ConteoCapturaTest, ArticulosNoContados) {
    Conteo c = conteoDe(*ana.s, 161, {{QStringLiteral("TOR0001"), 2}, {QStringLiteral("TOR0002"), 1}});
    const int dosClaves = sql.articulo(QStringLiteral("TOR0005"));
    // TOR0005 now has two keys with role 401, so joining articles to keys yields two rows for it.
    // The list must still hold it once, under TOR0005 and not TOR0005-B.
    sql.exec(QStringLiteral("insert into claves_articulos (clave_articulo_id, clave_articulo, articulo_id, "
                            "rol_clave_art_id) values (-1, 'TOR0005-B', :a, 401)"),
             {{"a", qint64(dosClaves)}});
    const int dosValores = sql.articulo(QStringLiteral("TOR0006"));
    for (const qint64 valor : {621, 622}) // two values of "Temporada"
        sql.exec(QStringLiteral("insert into elementos_cat_clasif (elem_cat_clasif_id, valor_clasif_id, elemento_id) "
                                "values (-1, :v, :a)"),
                 {{"v", valor}, {"a", qint64(dosValores)}});
    // Finds the lowest article id meeting the given condition. The other conditions are fixed to
    // storable, not a kit and having a 401 key, so the status passed in is what decides whether
    // the article belongs in the list. Starting after TOR0002 keeps that counted article from
    // being picked.
    auto primero = [&](const char* condicion) {
        return int(sql.entero(QStringLiteral("select first 1 a.articulo_id from articulos a join claves_articulos k on "
                                             "k.articulo_id = a.articulo_id and k.rol_clave_art_id = 401 where "
                                             "a.es_almacenable = 'S' and a.es_juego = 'N' and a.articulo_id > :t and ") +
                                  QLatin1String(condicion) + QStringLiteral(" order by a.articulo_id"),
                              {{"t", qint64(sql.articulo(QStringLiteral("TOR0002")))}}));
    };

    const QList<LineaConteo> todos = ana->NoContados({}, 161, c.lineas, false);
    QMap<int, int> veces;
    int anterior = 0;
    for (const LineaConteo& l : todos) {
        ++veces[l.articuloId];
        EXPECT_GT(l.articuloId, anterior); // by article, once each
        anterior = l.articuloId;
        EXPECT_EQ(l.cantidad, 0);
        EXPECT_TRUE(l.fechaHora.isValid());
        EXPECT_FALSE(l.clave.isEmpty());
    }
    // A floor on the size gives the absence checks below their meaning: an empty or cut-off list
    // would also lack every article they name.
    EXPECT_GT(todos.size(), 1500);
    for (const char* fuera : {"TOR0001", "TOR0002", "KIT001", "SERV001", "FLETE"})
        EXPECT_FALSE(veces.contains(sql.articulo(QLatin1String(fuera)))) << fuera;
    EXPECT_FALSE(veces.contains(primero("a.estatus = 'B'")));
    const int sinClave = int(sql.entero(
        QString::fromUtf8("select articulo_id from articulos where nombre = 'Mercancía sin clasificar'")));
    // Without this stop, an id of 0 for a missing article would be absent from the list as well,
    // and the next check would pass having tested nothing.
    ASSERT_GT(sinClave, 0);
    EXPECT_FALSE(veces.contains(sinClave));
    // Of the statuses tried here, B alone keeps an article out; A, C, V and S are all still to be
    // counted.
    for (const char* estatus : {"a.estatus = 'A'", "a.estatus = 'C'", "a.estatus = 'V'", "a.estatus = 'S'"})
        EXPECT_TRUE(veces.contains(primero(estatus))) << estatus;
    EXPECT_TRUE(veces.contains(dosClaves));
    EXPECT_TRUE(veces.contains(dosValores));
    for (const LineaConteo& l : todos)
        if (l.articuloId == dosClaves) {
            EXPECT_EQ(l.clave, QStringLiteral("TOR0005"));
        }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(todos[i].existencia, ana->Existencia(todos[i].articuloId, 161));

    // the narrower choices
    struct Caso {
        const char* nombre;
        FiltroNoContados filtro;
        QString fuera; // articles of the result that do not belong
    };
    // Each case pairs a filter with its opposite written as SQL. The query collects the articles
    // that must not appear, so one match between it and the service's list is a failure.
    const QList<Caso> casos = {
        {"line", {FiltroNoContados::Linea, 311}, "a.linea_articulo_id <> 311"},
        {"group", {FiltroNoContados::Grupo, 302},
         "not exists (select 1 from lineas_articulos l where l.linea_articulo_id = a.linea_articulo_id and "
         "l.grupo_linea_id = 302)"},
        {"classifier", {FiltroNoContados::Clasificador, 602},
         "not exists (select 1 from elementos_cat_clasif e join clasificadores_cat_valores v on v.valor_clasif_id = "
         "e.valor_clasif_id where e.elemento_id = a.articulo_id and v.clasificador_id = 602)"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const QList<LineaConteo> l = ana->NoContados(caso.filtro, 161, c.lineas, false);
        ASSERT_FALSE(l.isEmpty());
        // A filter that was ignored would return as many lines as the full list, so the result
        // must be strictly smaller, and the check above it rules out an empty one.
        EXPECT_LT(l.size(), todos.size());
        const QStringList ajenos = sql.filas(QStringLiteral("select a.articulo_id from articulos a where ") + caso.fuera);
        QSet<int> unicos;
        for (const LineaConteo& x : l) {
            unicos.insert(x.articuloId);
            EXPECT_FALSE(ajenos.contains(QString::number(x.articuloId))) << x.clave.toStdString();
        }
        EXPECT_EQ(unicos.size(), l.size());
    }
    // The article given two values of this classifier matches the filter twice. Expecting exactly
    // 1 covers both mistakes: 2 would mean a repeated line, 0 a lost article.
    const QList<LineaConteo> temporada = ana->NoContados({FiltroNoContados::Clasificador, 602}, 161, c.lineas, false);
    EXPECT_EQ(std::count_if(temporada.begin(), temporada.end(),
                            [&](const LineaConteo& x) { return x.articuloId == dosValores; }),
              1);
}

// With "NoArtSinExistencia" only articles with more than 0 on hand are added; the count then saves.
TEST_F(ConteoCapturaTest, NoContadosSinExistenciaYElConteoSeGuarda) {
    const int cero = sql.articulo(QStringLiteral("TOR0010"));
    const int fraccion = sql.articulo(QStringLiteral("TOR0011"));
    const int negativo = sql.articulo(QStringLiteral("TOR0012"));
    const int conExistencia = sql.articulo(QStringLiteral("TOR0013"));
    existencia(cero, 0);
    existencia(fraccion, 0.4);
    existencia(negativo, -3);
    existencia(conExistencia, 5);
    // The setting is stored, read back with LeeAjustes and then handed to NoContados, because the
    // service method takes the choice as an argument. The test thus follows the path from the
    // stored setting to the filtered list.
    ajustes::Guarda(*ana.reg, ajustes::NoArtSinExistencia, true);
    const AjustesConteo aj = ana->LeeAjustes();
    ASSERT_TRUE(aj.noArtSinExistencia);

    Conteo c = conteoDe(*ana.s, 161, {{QStringLiteral("TOR0001"), 2}, {QStringLiteral("TOR0002"), 1}});
    const FiltroNoContados tornilleria{FiltroNoContados::Linea, 311};
    // The same line filter is run with and without the stock condition, so the first list is the
    // baseline and any difference comes from that condition alone.
    const QList<LineaConteo> sinFiltro = ana->NoContados(tornilleria, 161, c.lineas, false);
    const QList<LineaConteo> filtradas = ana->NoContados(tornilleria, 161, c.lineas, aj.noArtSinExistencia);
    QMap<int, double> todas, quedan;
    for (const LineaConteo& l : sinFiltro)
        todas.insert(l.articuloId, l.existencia);
    for (const LineaConteo& l : filtradas)
        quedan.insert(l.articuloId, l.existencia);
    // The default of -1 tells an absent article from one with 0 on hand; with the usual default of
    // 0 a missing entry would pass. The negative article needs no such default, as 0 already
    // differs from -3.
    EXPECT_EQ(todas.value(cero, -1), 0);
    EXPECT_EQ(todas.value(negativo), -3);
    EXPECT_FALSE(quedan.contains(cero));
    EXPECT_FALSE(quedan.contains(negativo));
    EXPECT_EQ(quedan.value(fraccion), 0.4); // above 0, unlike the capture's whole-number check
    EXPECT_EQ(quedan.value(conExistencia), 5);
    // Every baseline article above 0 must be in the filtered list, and the sizes must match.
    // Together these show that the two sets are equal: nothing with stock was lost and nothing
    // else slipped in.
    int conStock = 0;
    for (auto it = todas.cbegin(); it != todas.cend(); ++it)
        if (it.value() > 0) {
            ++conStock;
            EXPECT_TRUE(quedan.contains(it.key()));
        }
    EXPECT_EQ(quedan.size(), conStock);

    c.lineas << filtradas;
    const ResultadoConteo r = ana->GuardarInventario(c);
    ASSERT_TRUE(r) << r.texto.toStdString();
    EXPECT_EQ(sql.entero(QStringLiteral("select count(*) from kvo_inventario_fisico_det where kvo_in_id = :i"),
                         {{"i", r.id}}),
              2 + filtradas.size());
    // The two counted lines have quantities 2 and 1, so the rows with 0 can only be the added
    // ones. Saving must keep them, since a zero line records that the article was not counted.
    EXPECT_EQ(sql.entero(QStringLiteral("select count(*) from kvo_inventario_fisico_det where kvo_in_id = :i and "
                                        "cantidad = 0"),
                         {{"i", r.id}}),
              filtradas.size());
}

// A pending count shows its own lines; sent and applied ones the ERP document's; a cancelled one
// the ERP document's when there are any.
TEST_F(ConteoCapturaTest, CargaPorEstatus) {
    const int t1 = sql.articulo(QStringLiteral("TOR0001"));
    const int t26 = sql.articulo(QStringLiteral("TOR0026"));
    const int t51 = sql.articulo(QStringLiteral("TOR0051"));
    // The expected order by name rests on these names: 'Pija' comes before 'Tornillo para lámina'.
    // If the test data changed, the test would stop here and not fail later on a puzzling order.
    ASSERT_TRUE(sql.valor(QStringLiteral("select nombre from articulos where articulo_id = :a"), {{"a", qint64(t51)}})
                    .startsWith(QStringLiteral("Pija")));
    ASSERT_TRUE(sql.valor(QStringLiteral("select nombre from articulos where articulo_id = :a"), {{"a", qint64(t26)}})
                    .startsWith(QString::fromUtf8("Tornillo para lámina")));

    // The lines are saved as 1, 51, 26 but sort by name as 51, 26, 1, so the two loading modes
    // cannot be mistaken for each other.
    Conteo nuevo = conteoDe(*ana.s, 161,
                            {{QStringLiteral("TOR0001"), 1}, {QStringLiteral("TOR0051"), 2}, {QStringLiteral("TOR0026"), 3}});
    const ResultadoConteo r = ana->GuardarInventario(nuevo);
    ASSERT_TRUE(r);
    auto articulos = [](const Conteo& c) {
        QList<int> l;
        for (const LineaConteo& x : c.lineas)
            l << x.articuloId;
        return l;
    };
    {
        SCOPED_TRACE("pending, as stored and by name");
        const std::optional<Conteo> guardado = ana->Carga(r.id, false);
        ASSERT_TRUE(guardado);
        EXPECT_EQ(articulos(*guardado), (QList<int>{t1, t51, t26}));
        EXPECT_FALSE(guardado->lineasDelErp);
        EXPECT_TRUE(guardado->escritorio);
        EXPECT_EQ(guardado->lineas[1].cantidad, 2);
        EXPECT_EQ(guardado->lineas[1].fechaHora, QDateTime(QDate(2025, 6, 15), QTime(9, 31, 1)));
        EXPECT_EQ(guardado->lineas[1].usuario, QStringLiteral("ANA"));
        EXPECT_EQ(guardado->lineas[1].existencia, ana->Existencia(t51, 161));
        EXPECT_EQ(ana->Carga(r.id, true).value().lineas.size(), 3);
        EXPECT_EQ(articulos(ana->Carga(r.id, true).value()), (QList<int>{t51, t26, t1}));
    }
    // The documents hold other lines than the counts built below, which have TOR0001 and TOR0051
    // with 3 each. The sent one has 4 and 2 in reverse order, so articles and quantities show
    // which source Carga read.
    const qint64 enviado = sql.documento(161, QStringLiteral("N"), QStringLiteral("N"), {{t51, 4}, {t1, 2}});
    const qint64 aplicado = sql.documento(161, QStringLiteral("S"), QStringLiteral("N"), {{t26, 1}});
    const qint64 canceladoErp = sql.documento(161, QStringLiteral("N"), QStringLiteral("S"), {{t26, 9}});
    const qint64 sinLineas = sql.documento(161, QStringLiteral("S"), QStringLiteral("N"));
    struct Caso {
        const char* nombre;
        QString estatus;
        std::optional<qint64> docto;
        QString escritorio;
        bool delErp;
        QList<int> lineas;
        QList<double> cantidades;
    };
    // A document id alone does not decide the source: the cancelled count linked to a document
    // without lines falls back to its own two. The uploaded count has an empty desktop mark and no
    // document, and shows its own lines too.
    const QList<Caso> casos = {
        {"sent", "E", enviado, "S", true, {t51, t1}, {4, 2}},
        {"applied", "E", aplicado, "S", true, {t26}, {1}},
        {"cancelled in the ERP", "E", canceladoErp, "S", true, {t26}, {9}},
        {"cancelled here", "C", std::nullopt, "S", false, {t1, t51}, {3, 3}},
        {"cancelled here, document without lines", "C", sinLineas, "S", false, {t1, t51}, {3, 3}},
        {"uploaded", "P", std::nullopt, "", false, {t1, t51}, {3, 3}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const qint64 id = sql.conteo(caso.estatus, caso.docto, 0, 161, QDate(2025, 5, 1),
                                     {QStringLiteral("TOR0001"), QStringLiteral("TOR0051")}, caso.escritorio);
        const std::optional<Conteo> c = ana->Carga(id, false);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->lineasDelErp, caso.delErp);
        EXPECT_EQ(articulos(*c), caso.lineas);
        QList<double> cantidades;
        for (const LineaConteo& l : c->lineas) {
            cantidades << l.cantidad;
            // A line's owner id follows its source: the ERP document's id for lines read there,
            // otherwise the count's. The document id is read only in cases expecting ERP lines,
            // and each of those has one.
            EXPECT_EQ(l.idInventario, caso.delErp ? *caso.docto : id);
            EXPECT_EQ(l.existencia, ana->Existencia(l.articuloId, 161));
            EXPECT_FALSE(l.clave.isEmpty());
            EXPECT_FALSE(l.nombre.isEmpty());
        }
        EXPECT_EQ(cantidades, caso.cantidades);
        // Both conditions are needed for the flag: the sent and cancelled counts carry the 'S'
        // mark but are not pending, and the uploaded one is pending but lacks the mark.
        EXPECT_FALSE(c->escritorio); // only a pending desktop count may change warehouse and branch
        EXPECT_EQ(c->fecha, QDate(2025, 5, 1));
    }
}

// A line whose article the ERP no longer has stays in the editor, so a rewrite does not drop it; an
// uploaded count's lines keep its folio as stored, whatever its form.
TEST_F(ConteoCapturaTest, ReescrituraDeUnConteoSubidoConservaSusLineasYSuFolio) {
    const qint64 nuevo = sql.exec(QStringLiteral("insert into articulos (articulo_id, nombre, es_almacenable, es_juego, "
                                                 "estatus) values (-1, 'Artículo de paso', 'S', 'N', 'A') "
                                                 "returning articulo_id"));
    const qint64 id = sql.exec(QStringLiteral("insert into kvo_inventario_fisico (kvo_in_id, folio, estatus, almacen_id, "
                                              "fecha, fecha_creacion, u_captura) values (-1, 'H-17', 'P', 161, "
                                              "date '2025-05-02', timestamp '2025-05-02 07:00:00', 'COLECTORA') "
                                              "returning kvo_in_id"));
    for (const qint64 art : {qint64(sql.articulo(QStringLiteral("TOR0001"))), nuevo})
        sql.exec(QStringLiteral("insert into kvo_inventario_fisico_det (kvo_ind_id, kvo_in_id, articulo_id, almacen_id, "
                                "articulo_clave, cantidad, f_captura, u_captura, fecha, folio) values (-1, :i, :a, 161, "
                                "'X', 2, timestamp '2025-05-02 07:01:00', 'COLECTORA', date '2025-05-02', 'H-17')"),
                 {{"i", id}, {"a", art}});
    // The article is removed only after its line has been stored, which leaves a line pointing to
    // an article that is no longer there.
    sql.exec(QStringLiteral("delete from articulos where articulo_id = :a"), {{"a", nuevo}});

    // Loading by name is the harder case, as the orphaned line has no article name to sort by. An
    // inner join to the articles would return one line here, and the rewrite below would then
    // delete the other for good.
    const std::optional<Conteo> c = ana->Carga(id, true);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->lineas.size(), 2);
    EXPECT_FALSE(c->escritorio);
    const ResultadoConteo r = ana->ActualizarInventario(*c);
    ASSERT_TRUE(r) << r.texto.toStdString();
    // The deleted article's line must come back with its id, and both lines with H-17, a folio
    // unlike the INV000001 form of the setting. Rows are read in article order, with the fields
    // joined by a bar.
    EXPECT_EQ(sql.filas(QStringLiteral("select articulo_id, folio from kvo_inventario_fisico_det where kvo_in_id = :i "
                                       "order by articulo_id"),
                        {{"i", id}}),
              (QStringList{QStringLiteral("%1|H-17").arg(sql.articulo(QStringLiteral("TOR0001"))),
                           QStringLiteral("%1|H-17").arg(nuevo)}));
}

// The count is sent and its ERP document has no lines, yet TomaOriginal returns two: it reads what
// was captured in the count itself.
TEST_F(ConteoCapturaTest, TomaOriginalMuestraLaExistenciaDelEnvio) {
    const qint64 docto = sql.documento(161, QStringLiteral("N"), QStringLiteral("N"));
    const qint64 id = sql.conteo(QStringLiteral("E"), docto);
    // Only the second line is given a stored quantity on hand. The value 12.5 exists on that line
    // alone, so finding it there and nothing on the first shows that the figure comes from each
    // line and not from the warehouse's current stock.
    sql.exec(QStringLiteral("update kvo_inventario_fisico_det set existencia = 12.5 where kvo_in_id = :i and "
                            "articulo_clave = 'TOR0002'"),
             {{"i", id}});
    const QList<LineaConteo> l = ana->TomaOriginal(id, false);
    ASSERT_EQ(l.size(), 2);
    EXPECT_EQ(l[0].clave, QStringLiteral("TOR0001"));
    EXPECT_FALSE(l[0].existenciaEnvio);
    EXPECT_EQ(l[1].existenciaEnvio, 12.5);
    EXPECT_EQ(l[1].cantidad, 3);
    EXPECT_TRUE(l[1].fechaHora.isValid());
}

} // namespace
