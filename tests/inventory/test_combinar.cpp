// Combining pending counts: the combining window's lines, the combined send through the scratch
// table (one document, every count sent with it, no scratch row left), its preview, failures that
// leave nothing, and the combined numbering beside the single one.

#include "conteo_prueba.h"

#include "base/folios.h"
#include "inventory/inv_envio.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace conteo_prueba;

namespace {

QDateTime a_las(int h, int m, int s = 0) {
    return QDateTime(QDate(2032, 7, 20), QTime(h, m, s));
}

// One user's program with the send beside the count service.
struct Usuario {
    Sesion s;
    EnvioConteos envio;

    Usuario(const QString& ruta, const QString& firma) : s(ruta, firma), envio(s.c, *s.reg, *s.s, firma) {
        envio.reloj = [] { return a_las(18, 0); };
    }

    // A stored pending count of `almacen` with one line per capture time of `clave`.
    qint64 guarda(int almacen, const QString& clave, const QList<QDateTime>& capturas, int sucursal = 0) {
        Conteo c;
        c.almacenId = almacen;
        c.sucursalId = sucursal;
        c.fecha = QDate(2032, 7, 20);
        c.fechaCreacion = a_las(8, 0);
        const ValidacionArticulo v = s->ValidaArticulo(s->BuscaClave(clave).articuloId, almacen, true, false);
        if (v.resultado != ValidacionArticulo::Acepta) throw std::runtime_error(v.texto.toStdString());
        for (const QDateTime& t : capturas)
            c.lineas << ServicioConteos::NuevaLinea(v.articulo, 1, t);
        const ResultadoConteo r = s->GuardarInventario(c);
        if (!r) throw std::runtime_error(r.texto.toStdString());
        return r.id;
    }

    // The combining window of `ids` as loaded, plus lines captured in it.
    ConteoCombinado combinado(const QList<qint64>& ids, int sucursal = 0,
                              const QList<std::pair<QString, double>>& mas = {}) {
        const Combinacion k = envio.JuntarDetalles(ids, ids.first());
        if (!k.resultado) throw std::runtime_error(k.resultado.texto.toStdString());
        ConteoCombinado c;
        c.ids = k.ids;
        c.idElegido = ids.first();
        c.almacenId = k.almacenId;
        c.sucursalId = sucursal;
        c.descripcion = QStringLiteral("Bodega completa");
        c.lineas = k.lineas;
        c.cargadas = k.cargadas;
        for (const auto& [clave, cantidad] : mas) {
            const ValidacionArticulo v =
                s->ValidaArticulo(s->BuscaClave(clave).articuloId, k.almacenId, true, false);
            c.lineas << ServicioConteos::NuevaLinea(v.articulo, cantidad, a_las(16, 0));
        }
        return c;
    }
};

class CombinarTest : public ::testing::Test {
protected:
    explicit CombinarTest(const QString& empresa = Ferre)
        : base(empresa), sql(base.ruta()), ana(base.ruta(), QStringLiteral("ANA")) {
        ajustes::Guarda(*ana.s.reg, ajustes::FolioInventario, QStringLiteral("CMB000001"));
    }

    // An applied ERP exit of one line of `unidades` created at `creado`.
    void salida(int almacen, const QString& clave, double unidades, const QDateTime& creado) {
        sql.movimiento(almacen, 'S', QStringLiteral("X%1").arg(++m_movs, 8, 10, QLatin1Char('0')), clave, unidades,
                       creado);
    }

    QStringList huella() {
        return sql.filas(QStringLiteral("select * from doctos_invfis order by docto_invfis_id")) +
               sql.filas(QStringLiteral("select * from doctos_invfis_det order by docto_invfis_det_id")) +
               sql.filas(QStringLiteral("select valor from registry where nombre = 'SIG_FOLIO_INVFIS'")) +
               sql.filas(QStringLiteral(
                   "select * from folios_ventas where sistema = 'IN' order by folio_ventas_id")) +
               sql.filas(QStringLiteral("select * from kvo_inventario_fisico order by kvo_in_id")) +
               sql.filas(QStringLiteral("select * from kvo_inventario_fisico_det order by kvo_ind_id")) +
               sql.filas(QStringLiteral("select * from kvo_inventario_fisico_com"));
    }
    QString estatus(qint64 id) {
        return sql.valor(
            QStringLiteral("select estatus || ':' || coalesce(docto_invfis_id, 0) from kvo_inventario_fisico "
                           "where kvo_in_id = :i"),
            {{"i", id}});
    }
    qint64 restos() { return sql.entero(QStringLiteral("select count(*) from kvo_inventario_fisico_com")); }

    Base base;
    Sql sql;
    Usuario ana;

private:
    int m_movs = 0;
};

// Two pending counts of one warehouse with 5 and 3 captures of one article: the combining window
// shows all 8 lines by capture time with their count, folio and user; the preview and the send
// give one line of 8 before recalculation, recalculated from the earlier first capture; lines
// captured in the window go with it; both counts are sent with the same document; the scratch
// rows carry the window's lines while the send runs and none is left after it.
TEST_F(CombinarTest, DosConteosUnDocumento) {
    const QString clave = QStringLiteral("TOR0001");
    Usuario juan(base.ruta(), QStringLiteral("JUAN"));
    // the second count starts earlier: the window's order is by capture time, not by count
    const qint64 uno =
        ana.guarda(161, clave, {a_las(10, 0), a_las(10, 5), a_las(10, 6), a_las(10, 7), a_las(10, 8)});
    const qint64 dos = juan.guarda(161, clave, {a_las(9, 30), a_las(11, 0), a_las(11, 1)});
    salida(161, clave, 2, a_las(9, 45)); // after the earlier count's first capture only
    const QString folioUno = FolioCorto(sql.valor(
        QStringLiteral("select folio from kvo_inventario_fisico where kvo_in_id = :i"), {{"i", uno}}));
    const QString folioDos = FolioCorto(sql.valor(
        QStringLiteral("select folio from kvo_inventario_fisico where kvo_in_id = :i"), {{"i", dos}}));
    const double enMano = ana.s->Existencia(sql.articulo(clave), 161);

    const Combinacion k = ana.envio.JuntarDetalles({uno, dos}, uno);
    ASSERT_TRUE(k.resultado) << k.resultado.texto.toStdString();
    EXPECT_EQ(k.folios, folioUno + QLatin1Char(',') + folioDos);
    EXPECT_EQ(k.IDs, QStringLiteral("%1,%2").arg(uno).arg(dos));
    EXPECT_EQ(k.almacenId, 161);
    EXPECT_TRUE(k.escritorio);
    QStringList lineas;
    for (const LineaConteo& l : k.lineas) {
        EXPECT_EQ(l.existencia, enMano);
        EXPECT_EQ(l.clave, clave);
        lineas << QStringLiteral("%1|%2|%3|%4")
                      .arg(l.fechaHora.toString(QStringLiteral("HH:mm")), l.folio, l.usuario)
                      .arg(l.idInventario == uno ? 1 : 2);
    }
    const QString fu = sql.valor(
        QStringLiteral("select folio from kvo_inventario_fisico where kvo_in_id = :i"), {{"i", uno}});
    const QString fd = sql.valor(
        QStringLiteral("select folio from kvo_inventario_fisico where kvo_in_id = :i"), {{"i", dos}});
    EXPECT_EQ(
        lineas,
        (QStringList{QStringLiteral("09:30|%1|JUAN|2").arg(fd), QStringLiteral("10:00|%1|ANA|1").arg(fu),
                     QStringLiteral("10:05|%1|ANA|1").arg(fu), QStringLiteral("10:06|%1|ANA|1").arg(fu),
                     QStringLiteral("10:07|%1|ANA|1").arg(fu), QStringLiteral("10:08|%1|ANA|1").arg(fu),
                     QStringLiteral("11:00|%1|JUAN|2").arg(fd), QStringLiteral("11:01|%1|JUAN|2").arg(fd)}));

    const ConteoCombinado c = ana.combinado({uno, dos}, 0, {{QStringLiteral("TOR0002"), 4.125}});
    const QStringList antes = huella();
    const Previo p = ana.envio.PrevisualizacionCombinada(c);
    ASSERT_TRUE(p.resultado) << p.resultado.texto.toStdString();
    QStringList filas;
    for (const FilaPrevio& f : p.filas)
        filas << QStringLiteral("%1|%2|%3|%4").arg(f.clave).arg(f.cantidad).arg(f.salidas).arg(f.total);
    EXPECT_EQ(filas, (QStringList{QStringLiteral("TOR0001|8|2|6"), QStringLiteral("TOR0002|4.125|0|4.125")}));
    EXPECT_EQ(huella(), antes);
    EXPECT_FALSE(ana.s.c.fbUpdateTrans.active());

    // what the scratch rows hold while the send runs, seen from inside its transaction
    QStringList copia;
    ana.envio.alPaso = [&](EnvioConteos::Paso paso) {
        if (paso != EnvioConteos::Paso::Copia) return;
        fb::Statement q(ana.s.c.fbDatabase, &ana.s.c.fbUpdateTrans);
        q.setTrimChar(true);
        q.setSql(
            QStringLiteral("select coalesce(kvo_in_id, 0), articulo_clave, cantidad, u_captura, almacen_id, "
                           "coalesce(folio, '-'), cast(cast(f_captura as time) as varchar(13)), fecha from "
                           "kvo_inventario_fisico_com "
                           "order by kvo_inc_id"));
        q.exec();
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < q.columnCount(); ++i)
                r << q.field(i).asString();
            copia << r.join(QLatin1Char('|'));
        }
    };
    const QString registro =
        sql.valor(QStringLiteral("select valor from registry where nombre = 'SIG_FOLIO_INVFIS'"));
    const ResultadoEnvio r = ana.envio.InsertarInventarioCombinado(c);
    ASSERT_TRUE(r) << r.texto.toStdString();
    EXPECT_EQ(r.texto, QString::fromUtf8("El inventario físico se envió con exito"));
    ASSERT_EQ(copia.size(), 9);
    EXPECT_EQ(copia.first(),
              QStringLiteral("%1|TOR0001|1.00000|ANA|161|%2|09:30:00.0000|2032-07-20").arg(dos).arg(fd));
    EXPECT_EQ(copia.last(), QStringLiteral("0|TOR0002|4.12500|ANA|161|-|16:00:00.0000|2032-07-20"));

    EXPECT_EQ(
        sql.filas(QStringLiteral(
                      "select folio, almacen_id, descripcion from doctos_invfis where docto_invfis_id = :d"),
                  {{"d", r.docto}}),
        QStringList{QStringLiteral("%1|161|Bodega completa").arg(registro)});
    EXPECT_EQ(
        sql.filas(QStringLiteral(
                      "select clave_articulo, unidades from doctos_invfis_det where docto_invfis_id = :d "
                      "order by docto_invfis_det_id"),
                  {{"d", r.docto}}),
        (QStringList{QStringLiteral("TOR0001|6.00000"), QStringLiteral("TOR0002|4.12500")}));
    EXPECT_EQ(estatus(uno), QStringLiteral("E:%1").arg(r.docto));
    EXPECT_EQ(estatus(dos), QStringLiteral("E:%1").arg(r.docto));
    EXPECT_EQ(ana.s->Fila(uno)->folioMicrosip, ana.s->Fila(dos)->folioMicrosip);
    EXPECT_EQ(sql.entero(QStringLiteral(
                             "select count(*) from kvo_inventario_fisico_det where kvo_in_id in (:a, :b) and "
                             "existencia = :e"),
                         {{"a", uno}, {"b", dos}, {"e", enMano}}),
              8);
    EXPECT_EQ(restos(), 0);
    EXPECT_EQ(sql.valor(QStringLiteral("select valor from registry where nombre = 'SIG_FOLIO_INVFIS'")),
              IncrementaFolio(registro, 9));
    EXPECT_FALSE(ana.s.c.fbUpdateTrans.active());
}

// A failure at any step of the combined send leaves nothing: no document, no folio advance, both
// counts pending, no quantity on hand stored and no scratch row; the next try goes through.
TEST_F(CombinarTest, FalloNoDejaNada) {
    const qint64 uno = ana.guarda(161, QStringLiteral("TOR0001"), {a_las(10, 0), a_las(10, 1)});
    const qint64 dos = ana.guarda(161, QStringLiteral("TOR0002"), {a_las(10, 2)});
    const ConteoCombinado c = ana.combinado({uno, dos});
    const QStringList antes = huella();
    for (const EnvioConteos::Paso paso :
         {EnvioConteos::Paso::Copia, EnvioConteos::Paso::Folio, EnvioConteos::Paso::Encabezado,
          EnvioConteos::Paso::Lineas, EnvioConteos::Paso::FolioAvanzado, EnvioConteos::Paso::Estatus}) {
        SCOPED_TRACE(int(paso));
        ana.envio.alPaso = [paso](EnvioConteos::Paso p) {
            if (p == paso) throw std::runtime_error("sin espacio");
        };
        const ResultadoEnvio r = ana.envio.InsertarInventarioCombinado(c);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.texto, QStringLiteral("Error: \rsin espacio"));
        EXPECT_FALSE(ana.s.c.fbUpdateTrans.active());
        EXPECT_EQ(huella(), antes);
    }
    ana.envio.alPaso = nullptr;
    const ResultadoEnvio r = ana.envio.InsertarInventarioCombinado(c);
    ASSERT_TRUE(r) << r.texto.toStdString();
    EXPECT_EQ(restos(), 0);
}

// A combined count that is no longer pending (sent alone, cancelled or deleted by another user)
// stops the combined send with the text for what happened; nothing is written and the other
// count stays pending. So does a window without lines or with an article under two keys.
TEST_F(CombinarTest, RechazosDelEnvioCombinado) {
    Usuario juan(base.ruta(), QStringLiteral("JUAN"));
    struct Caso {
        const char* nombre;
        std::function<void(qint64)> otro;
        QString texto;
    };
    const Caso casos[] = {
        {"sent alone",
         [&](qint64 id) {
             Conteo k = *juan.s->Carga(id, false);
             ASSERT_TRUE(juan.envio.Enviar(k, false));
         },
         EnvioConteos::TextoYaEnviado},
        {"cancelled", [&](qint64 id) { ASSERT_TRUE(juan.s->Cancela(id)); },
         EnvioConteos::TextoEnviarCancelado},
        {"deleted", [&](qint64 id) { ASSERT_TRUE(juan.s->Elimina(id)); },
         ServicioConteos::TextoEliminadoMientras},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        const qint64 uno = ana.guarda(161, QStringLiteral("TOR0001"), {a_las(10, 0)});
        const qint64 dos = ana.guarda(161, QStringLiteral("TOR0001"), {a_las(10, 1)});
        const ConteoCombinado c = ana.combinado({uno, dos});
        k.otro(dos);
        const QStringList antes = huella();
        const ResultadoEnvio r = ana.envio.InsertarInventarioCombinado(c);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.texto, k.texto);
        EXPECT_EQ(huella(), antes);
        EXPECT_EQ(estatus(uno), QStringLiteral("P:0"));
    }

    const qint64 tres = ana.guarda(161, QStringLiteral("TOR0001"), {a_las(10, 0)});
    const qint64 cuatro = ana.guarda(161, QStringLiteral("TOR0002"), {a_las(10, 1)});
    ConteoCombinado vacio = ana.combinado({tres, cuatro});
    vacio.lineas = {LineaConteo{}};
    ConteoCombinado doble = ana.combinado({tres, cuatro});
    doble.lineas << doble.lineas.first();
    doble.lineas.last().clave = QStringLiteral("OTRA-CLAVE");
    const QStringList antes = huella();
    const ResultadoEnvio sinLineas = ana.envio.InsertarInventarioCombinado(vacio);
    EXPECT_EQ(sinLineas.texto, QString::fromUtf8("Error: El inventario no tiene artículos"));
    for (const ResultadoEnvio& r : {ana.envio.InsertarInventarioCombinado(doble),
                                    ana.envio.PrevisualizacionCombinada(doble).resultado}) {
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.plano);
        EXPECT_TRUE(r.texto.startsWith(QString::fromUtf8("El Artículo "))) << r.texto.toStdString();
    }
    EXPECT_EQ(huella(), antes);
}

// Counts of different warehouses, or one that is gone, are not combined.
TEST_F(CombinarTest, JuntarDetallesRechaza) {
    const qint64 uno = ana.guarda(161, QStringLiteral("TOR0001"), {a_las(10, 0)});
    const qint64 otroAlmacen = ana.guarda(162, QStringLiteral("TOR0001"), {a_las(10, 0)});
    const QString prefijo = QStringLiteral("No fue posible combinar los elementos seleccionados: ");
    struct Caso {
        QList<qint64> ids;
        QString texto;
    };
    for (const Caso& k : {Caso{{uno, otroAlmacen}, prefijo + EnvioConteos::TextoAlmacenesDistintos},
                          Caso{{uno, 987654}, prefijo + ServicioConteos::TextoEliminadoMientras}}) {
        const Combinacion c = ana.envio.JuntarDetalles(k.ids, uno);
        EXPECT_FALSE(c.resultado.ok);
        EXPECT_EQ(c.resultado.texto, k.texto);
        EXPECT_EQ(c.resultado.titulo, QStringLiteral("Aviso del sistema"));
        EXPECT_TRUE(c.lineas.isEmpty());
    }
}

// Numbering: without a branch both sends take the registry's folio and advance it; with one the
// combined document takes the number the folio procedure gives and tells it that number plus
// one, where a single send takes the number plus one and tells it plus two. The combined
// document's branch is the window's, not the counts'.
TEST(CombinarFolio, NumeracionCombinadaYSencilla) {
    struct Caso {
        const char* nombre;
        QString empresa;
        int sucursalConteos;
        int sucursalVentana;
        bool combinado;
        const char* prepara;
        const char* folio;
        const char* contador;
        const char* despues;
    };
    const char* const registro = "select valor from registry where nombre = 'SIG_FOLIO_INVFIS'";
    const char* const serie151 =
        "select serie || ':' || consecutivo from folios_ventas where sistema = 'IN' and sucursal_id = 151";
    const char* const serieA41 =
        "update folios_ventas set serie = 'A', consecutivo = 41 where sistema = 'IN' and sucursal_id = 151";
    const char* const serieArroba7 =
        "update folios_ventas set serie = '@', consecutivo = 7 where sistema = 'IN' and sucursal_id = 151";
    const Caso casos[] = {
        {"registry, combined", Ferre, 0, 0, true,
         "update registry set valor = '000000117' where nombre = 'SIG_FOLIO_INVFIS'", "000000117", registro,
         "000000118"},
        {"registry, single", Ferre, 0, 0, false,
         "update registry set valor = '000000117' where nombre = 'SIG_FOLIO_INVFIS'", "000000117", registro,
         "000000118"},
        {"series A, combined", Materiales, 151, 151, true, serieA41, "A00000041", serie151, "A:42"},
        {"series A, single", Materiales, 151, 151, false, serieA41, "A00000042", serie151, "A:43"},
        {"series @, combined", Materiales, 151, 151, true, serieArroba7, "000000007", serie151, "@:8"},
        {"series @, single", Materiales, 151, 151, false, serieArroba7, "000000008", serie151, "@:9"},
        {"window's branch, combined", Materiales, 152, 151, true, serieA41, "A00000041", serie151, "A:42"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        Base base(k.empresa);
        Sql sql(base.ruta());
        Usuario ana(base.ruta(), QStringLiteral("ANA"));
        ajustes::Guarda(*ana.s.reg, ajustes::FolioInventario, QStringLiteral("CMB000001"));
        const qint64 uno = ana.guarda(161, QStringLiteral("TOR0001"), {a_las(10, 0)}, k.sucursalConteos);
        const qint64 dos = ana.guarda(161, QStringLiteral("TOR0002"), {a_las(10, 1)}, k.sucursalConteos);
        sql.exec(QString::fromLatin1(k.prepara));
        ResultadoEnvio r;
        if (k.combinado) {
            r = ana.envio.InsertarInventarioCombinado(ana.combinado({uno, dos}, k.sucursalVentana));
        } else {
            Conteo c = *ana.s->Carga(uno, false);
            r = ana.envio.Enviar(c, false);
        }
        ASSERT_TRUE(r) << r.texto.toStdString();
        EXPECT_EQ(r.folioDocto, QLatin1String(k.folio));
        EXPECT_EQ(
            sql.valor(QStringLiteral("select folio || ':' || coalesce(sucursal_id, 0) from doctos_invfis "
                                     "where docto_invfis_id = :d"),
                      {{"d", r.docto}}),
            QStringLiteral("%1:%2").arg(QLatin1String(k.folio)).arg(k.sucursalVentana));
        EXPECT_EQ(sql.valor(QString::fromLatin1(k.contador)), QLatin1String(k.despues));
    }
}

} // namespace
