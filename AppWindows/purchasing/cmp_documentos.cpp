#include "cmp_documentos.h"

#include "purchasing/cmp_folios.h"

#include "base/avisos.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/folios.h"
#include "base/registro.h"
#include "fb/error.h"
#include "fb/transaction.h"

#include <QSet>
#include <algorithm>
#include <stdexcept>

const QString CmpDocumentos::MsgModificadoOtro =
    QStringLiteral("El documento fue modificado por otro usuario. Ciérrelo y vuelva a abrirlo.");
const QString CmpDocumentos::MsgSinAlmacen =
    QStringLiteral("Debe configurar un Almacén para compras en el apartado de Configuración");
const QString CmpDocumentos::MsgFolioExiste = QStringLiteral("Ya existe un documento con el mismo folio.");
const QString CmpDocumentos::MsgCreditos =
    QStringLiteral("El documento tiene creditos aplicados, No es posible modificarlo.");
const QString CmpDocumentos::MsgNoEncontrado = QStringLiteral("No se encontró la compra con folio: ");

namespace {

const QString TituloError = QStringLiteral("Error");

// A refusal found inside the transaction: the savepoint is undone and the result shown.
struct Rechazo {
    ResultadoCompra r;
};

ResultadoCompra resultado(const QString& texto, const QString& titulo, int flags,
                          ResultadoCompra::Foco foco = ResultadoCompra::Foco::Ninguno) {
    ResultadoCompra r;
    r.texto = texto;
    r.titulo = titulo;
    r.flags = flags;
    r.foco = foco;
    return r;
}

ResultadoCompra aviso(const QString& texto) {
    return resultado(texto, TituloAviso, mb::IconInformation);
}

ResultadoCompra bien() {
    ResultadoCompra r;
    r.ok = true;
    return r;
}

// The error table of a failed save.
ResultadoCompra falloGuardar(const std::exception& e, const QString& folioProv) {
    ResultadoCompra r;
    r.flags = mb::IconError;
    if (const auto* db = dynamic_cast<const fb::Error*>(&e)) {
        r.codigo = db->code();
        r.titulo = TituloErrorDatos;
        QHash<qint64, QString> propios;
        propios.insert(fb::gds::foreign_key,
                       QStringLiteral("No fue posible encontrar un valor\r\r") + db->text());
        if (db->text().contains(QLatin1String("EX_DOCTO_IN_DUPLICADO")))
            propios.insert(335544517,
                           QStringLiteral("El documento ya existe en inventarios, verifique el consecutivo"));
        else
            propios.insert(335544517, QStringLiteral("El documento con folio: ") + folioProv +
                                          QStringLiteral(", ya existe en cuentas por pagar.\r\r") +
                                          db->text());
        r.texto = TextoErrorDatos(*db, propios);
        return r;
    }
    r.titulo = TituloError;
    if (const auto* c = dynamic_cast<const cmp::ErrorCompra*>(&e))
        r.texto = c->texto();
    else if (const auto* g = dynamic_cast<const ErrorRegistro*>(&e))
        r.texto = g->texto();
    else
        r.texto = QString::fromUtf8(e.what());
    return r;
}

QString textoDe(const std::exception& e) {
    if (const auto* db = dynamic_cast<const fb::Error*>(&e)) return db->text();
    if (const auto* c = dynamic_cast<const cmp::ErrorCompra*>(&e)) return c->texto();
    return QString::fromUtf8(e.what());
}

fb::ParamValue textoONulo(const QString& t) {
    if (t.isEmpty()) return std::monostate{};
    return t;
}

QString estatusInicial(QChar tipo) {
    return tipo == QLatin1Char('C') ? QStringLiteral("N") : QStringLiteral("P");
}

// The store's own savepoint inside the caller's transaction.
class Punto {
public:
    Punto(fb::Database& db, fb::Transaction& tr) : m_db(db), m_tr(tr) {
        ejecuta(QStringLiteral("SAVEPOINT KVO_CMP"));
    }
    ~Punto() {
        if (m_hecho) return;
        try {
            ejecuta(QStringLiteral("ROLLBACK TO SAVEPOINT KVO_CMP"));
        } catch (const std::exception&) {
            // a lost connection has nothing left to undo
        }
    }
    void libera() {
        ejecuta(QStringLiteral("RELEASE SAVEPOINT KVO_CMP ONLY"));
        m_hecho = true;
    }

private:
    void ejecuta(const QString& sql) {
        fb::Statement s(m_db, &m_tr);
        s.setSql(sql);
        s.exec();
    }
    fb::Database& m_db;
    fb::Transaction& m_tr;
    bool m_hecho = false;
};

// A link read before a re-save, with its line links.
struct LigaLeida {
    int id = 0;
    int fte = 0;
    int dest = 0;
    struct Det {
        int fte = 0;
        int dest = 0;
    };
    QList<Det> det;
};

} // namespace

// ---- The document value ----

void LineaCompra::Calcula() {
    neto = cmp::Neto(precio, cantidad, descuento);
    impuestos = cmp::Impuestos(porcImpuesto, neto);
}

LineaCompra& DocumentoCompra::AgregaLinea(const LineaCompra& l) {
    int mayor = 0;
    for (const LineaCompra& x : lineas)
        mayor = std::max(mayor, x.partida);
    const int p = std::max({siguientePartida, mayor + 1, 1});
    lineas.append(l);
    lineas.last().partida = p;
    siguientePartida = p + 1;
    return lineas.last();
}

void DocumentoCompra::NormalizaPartidas() {
    QSet<int> vistas;
    bool repetida = false;
    int mayor = 0;
    for (const LineaCompra& l : lineas) {
        if (l.partida <= 0 || vistas.contains(l.partida)) repetida = true;
        vistas.insert(l.partida);
        mayor = std::max(mayor, l.partida);
    }
    if (repetida) {
        int n = 0;
        for (LineaCompra& l : lineas)
            l.partida = ++n;
        mayor = n;
    }
    siguientePartida = std::max(siguientePartida, mayor + 1);
}

cmp::Totales DocumentoCompra::Totales() {
    QList<cmp::LineaTotal> t;
    t.reserve(lineas.size());
    for (LineaCompra& l : lineas) {
        if (!l.esLinea()) continue;
        l.Calcula();
        t.append({l.neto, l.impuestos, l.cantidad});
    }
    return cmp::CalculaTotal(t, tipoDescuento, descuentoExtra);
}

// ---- The store ----

struct CmpDocumentos::Ajustes {
    QString serie;               // of the kind; empty: the folio is typed
    std::optional<int> sucursal; // a new desktop document's branch
};

struct CmpDocumentos::Guardado {
    QString folio;
};

// What the header's write leaves to the lines' write and to the due dates.
struct CmpDocumentos::Encabezado {
    int ligaNueva = 0;       // the elaboration's new link from its source
    QList<LigaLeida> ligas;  // a re-save's links as read before the delete
    bool teniaVencimientos = false;
    int ligasEscritas = 0;   // links the lines' write stored
};

CmpDocumentos::CmpDocumentos(Conexiones& c, AlmacenRegistro& registro) : m_c(c), m_registro(registro) {}

CmpDocumentos::~CmpDocumentos() = default;

fb::Statement& CmpDocumentos::q(const QString& sql, fb::Transaction& tr) {
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        auto s = std::make_shared<fb::Statement>(m_c.fbDatabase, &tr);
        s->setAutoStart(true);
        s->setAutoCommit(false);
        s->setTrimChar(true);
        s->setSql(sql);
        it = m_cache.insert(sql, s);
    }
    fb::Statement& s = *it.value();
    s.close();
    s.setTransaction(&tr);
    return s;
}

fb::Transaction& CmpDocumentos::escritura() {
    if (m_escritura) {
        if (!m_escritura->active()) m_escritura->start();
        return *m_escritura;
    }
    if (!m_c.fbUpdateTrans.active()) m_c.TStart();
    return m_c.fbUpdateTrans;
}

fb::Statement& CmpDocumentos::lectura(const QString& sql) {
    return q(sql, m_c.fbViewTrans);
}

QString CmpDocumentos::registroErp(const QString& nombre) {
    fb::Statement& s =
        lectura(QStringLiteral("SELECT FIRST 1 VALOR FROM REGISTRY WHERE NOMBRE = :n ORDER BY ELEMENTO_ID"));
    s.setParam(QStringLiteral("n"), nombre);
    s.exec();
    const QString v = s.next() ? s.field(0).asString().trimmed() : QString();
    s.close();
    return v;
}

// ---- Load ----

std::optional<DocumentoCompra> CmpDocumentos::Carga(QChar tipo, const QString& folio) {
    fb::Statement& s = lectura(
        QStringLiteral("SELECT FIRST 1 DOCTO_CM_ID FROM DOCTOS_CM WHERE TIPO_DOCTO = :t AND FOLIO = :f "
                       "ORDER BY DOCTO_CM_ID"));
    s.setParam(QStringLiteral("t"), QString(tipo));
    s.setParam(QStringLiteral("f"), FolioCompleto(Trim(folio), cmp::LargoFolio));
    s.exec();
    const int id = s.next() ? s.field(0).asInt() : 0;
    s.close();
    if (id <= 0) return std::nullopt;
    return CargaId(id);
}

std::optional<DocumentoCompra> CmpDocumentos::CargaId(int id) {
    fb::Statement& h = lectura(QStringLiteral(
        "SELECT TIPO_DOCTO, FOLIO, FECHA, CLAVE_PROV, PROVEEDOR_ID, FOLIO_PROV, ALMACEN_ID, MONEDA_ID, "
        "TIPO_DSCTO, DSCTO_PCTJE, DSCTO_IMPORTE, ESTATUS, DESCRIPCION, COND_PAGO_ID, FECHA_HORA_CREACION, "
        "FECHA_HORA_ULT_MODIF, COALESCE(FLETES, 0) + COALESCE(OTROS_CARGOS, 0) + COALESCE(GASTOS_ADUANALES, 0) + "
        "COALESCE(OTROS_GASTOS, 0) - COALESCE(TOTAL_RETENCIONES, 0) FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"));
    h.setParam(QStringLiteral("id"), qint64(id));
    h.exec();
    if (!h.next()) {
        h.close();
        return std::nullopt;
    }
    DocumentoCompra d;
    d.nuevo = false;
    d.id = id;
    d.tipo = h.field(0).asString().at(0);
    d.folio = FolioCorto(h.field(1).asString());
    d.fecha = h.field(2).asDate();
    d.claveProv = h.field(3).asString();
    d.proveedorId = h.field(4).asInt();
    d.folioProv = FolioCorto(h.field(5).asString());
    d.almacenId = h.field(6).asInt();
    d.monedaId = h.field(7).asInt();
    if (h.field(8).asString() == QLatin1String("P")) {
        d.tipoDescuento = cmp::TipoDescuento::Porcentaje;
        d.descuentoExtra = h.field(9).asCurrency();
    } else {
        d.tipoDescuento = cmp::TipoDescuento::Importe;
        d.descuentoExtra = h.field(10).asCurrency();
    }
    d.estatus = h.field(11).asString();
    d.descripcion = h.field(12).asString();
    d.plazoProv = h.field(13).asInt();
    if (!h.field(14).isNull()) d.horaCreacion = h.field(14).asDateTime().time();
    d.version.estatus = d.estatus;
    if (!h.field(15).isNull()) d.version.ultModif = h.field(15).asDateTime();
    d.cargosErp = h.field(16).asCurrency();
    h.close();

    // "OrdenarArticulosAlf": lines shown by article name; their positions stay as stored
    const bool porNombre = ajustes::LeeSiNo(m_registro, ajustes::OrdenarArticulosAlf);
    fb::Statement& l = lectura(QStringLiteral(
        "SELECT D.DOCTO_CM_DET_ID, D.ARTICULO_ID, D.CLAVE_ARTICULO, A.NOMBRE, D.UNIDADES, D.UMED, "
        "D.PRECIO_UNITARIO, D.PCTJE_DSCTO, D.UNIDADES_REC_DEV, D.CONTENIDO_UMED, D.POSICION, D.NOTAS, "
        "A.SEGUIMIENTO, A.ES_ALMACENABLE, A.ES_JUEGO, "
        "(SELECT MAX(I.PCTJE_IMPUESTO) FROM IMPUESTOS_ARTICULOS IA JOIN IMPUESTOS I "
        "ON I.IMPUESTO_ID = IA.IMPUESTO_ID WHERE IA.ARTICULO_ID = D.ARTICULO_ID) "
        "FROM DOCTOS_CM_DET D LEFT JOIN ARTICULOS A ON A.ARTICULO_ID = D.ARTICULO_ID "
        "WHERE D.DOCTO_CM_ID = :id ORDER BY ") +
        (porNombre ? QStringLiteral("A.NOMBRE, D.POSICION, D.DOCTO_CM_DET_ID") : QStringLiteral("D.POSICION, D.DOCTO_CM_DET_ID")));
    l.setParam(QStringLiteral("id"), qint64(id));
    l.exec();
    while (l.next()) {
        LineaCompra x;
        x.idDet = l.field(0).asInt();
        x.articuloId = l.field(1).asInt();
        x.clave = l.field(2).asString();
        x.articulo = l.field(3).asString();
        x.cantidad = cmp::AEscala(l.field(4).asDecimal(), cmp::EscalaCantidad);
        x.unidad = l.field(5).asString();
        x.precio = l.field(6).asCurrency();
        x.descuento = cmp::AEscala(l.field(7).asDecimal(), cmp::EscalaPorcentaje);
        x.recibido = cmp::AEscala(l.field(8).asDecimal(), cmp::EscalaCantidad);
        x.contenido = l.field(9).asDecimal();
        x.partida = l.field(10).asInt();
        x.nota = l.field(11).asString();
        const QString seg = l.field(12).asString();
        x.seguimiento = seg.isEmpty() ? QChar() : seg.at(0);
        x.almacenable = l.field(13).asString() != QLatin1String("N");
        x.juego = l.field(14).asString() == QLatin1String("S");
        if (!l.field(15).isNull())
            x.porcImpuesto = cmp::AEscala(l.field(15).asDecimal(), cmp::EscalaPorcentaje);
        x.costoInicial = x.precio;
        x.monedaId = d.monedaId;
        x.Calcula();
        d.version.recibidos.insert(x.idDet, x.recibido.rescaled(cmp::EscalaCantidad).value);
        d.lineas.append(x);
    }
    l.close();
    if (porNombre) {
        // repeated or missing positions are numbered in position order, whatever order shows them
        DocumentoCompra enOrden;
        enOrden.lineas = d.lineas;
        std::stable_sort(enOrden.lineas.begin(), enOrden.lineas.end(), [](const LineaCompra& a, const LineaCompra& b) {
            return a.partida != b.partida ? a.partida < b.partida : a.idDet < b.idDet;
        });
        enOrden.NormalizaPartidas();
        QHash<int, int> partidas;
        for (const LineaCompra& x : enOrden.lineas)
            partidas.insert(x.idDet, x.partida);
        for (LineaCompra& x : d.lineas)
            x.partida = partidas.value(x.idDet, x.partida);
        d.siguientePartida = std::max(d.siguientePartida, enOrden.siguientePartida);
    } else {
        d.NormalizaPartidas();
    }

    CargaNumLotes(d);

    fb::Statement& g = lectura(QStringLiteral(
        "SELECT FIRST 1 1 FROM DOCTOS_CM_LIGAS WHERE DOCTO_CM_FTE_ID = :id OR DOCTO_CM_DEST_ID = :id"));
    g.setParam(QStringLiteral("id"), qint64(id));
    g.exec();
    d.tieneLigas = g.next();
    g.close();
    return d;
}

std::optional<VersionCompra> CmpDocumentos::LeeVersion(int id) {
    return leeVersion(id, escritura());
}

std::optional<VersionCompra> CmpDocumentos::leeVersion(int id, fb::Transaction& tr) {
    fb::Statement& h =
        q(QStringLiteral("SELECT ESTATUS, FECHA_HORA_ULT_MODIF FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"), tr);
    h.setParam(QStringLiteral("id"), qint64(id));
    h.exec();
    if (!h.next()) {
        h.close();
        return std::nullopt;
    }
    VersionCompra v;
    v.estatus = h.field(0).asString();
    if (!h.field(1).isNull()) v.ultModif = h.field(1).asDateTime();
    h.close();
    leeRecibidos(id, tr, v);
    return v;
}

void CmpDocumentos::leeRecibidos(int id, fb::Transaction& tr, VersionCompra& v) {
    fb::Statement& l = q(
        QStringLiteral("SELECT DOCTO_CM_DET_ID, UNIDADES_REC_DEV FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id"), tr);
    l.setParam(QStringLiteral("id"), qint64(id));
    l.exec();
    while (l.next())
        v.recibidos.insert(l.field(0).asInt(),
                           cmp::AEscala(l.field(1).asDecimal(), cmp::EscalaCantidad).value);
    l.close();
}

void CmpDocumentos::CargaNumLotes(DocumentoCompra& d) {
    QHash<int, int> porId; // line id -> index
    for (int i = 0; i < d.lineas.size(); ++i)
        porId.insert(d.lineas[i].idDet, i);
    fb::Statement& b = lectura(QStringLiteral(
        "SELECT G.DOCTO_CM_DET_ID, G.ART_DISCRETO_ID, G.UNIDADES, AD.CLAVE, AD.TIPO, AD.FECHA "
        "FROM DESGLOSE_EN_DISCRETOS_CM G JOIN DOCTOS_CM_DET D ON D.DOCTO_CM_DET_ID = G.DOCTO_CM_DET_ID "
        "JOIN ARTICULOS_DISCRETOS AD ON AD.ART_DISCRETO_ID = G.ART_DISCRETO_ID "
        "WHERE D.DOCTO_CM_ID = :id ORDER BY AD.CLAVE, G.DESGLOSE_DISCRETO_CM_ID"));
    b.setParam(QStringLiteral("id"), qint64(d.id));
    b.exec();
    while (b.next()) {
        const auto it = porId.constFind(b.field(0).asInt());
        if (it == porId.constEnd()) continue;
        DiscretoCompra x;
        x.idNum = b.field(1).asInt();
        x.unidades = cmp::AEscala(b.field(2).asDecimal(), cmp::EscalaCantidad);
        x.clave = b.field(3).asString();
        const QString t = b.field(4).asString();
        x.tipo = t.isEmpty() ? QChar() : t.at(0);
        if (!b.field(5).isNull()) x.fecha = b.field(5).asDate();
        d.lineas[*it].discretos.append(x);
    }
    b.close();
}

// ---- Checks ----

bool CmpDocumentos::RevisarCreditos(int id) {
    fb::Statement& s = lectura(
        QStringLiteral("SELECT FIRST 1 1 FROM DOCTOS_ENTRE_SIS E JOIN IMPORTES_DOCTOS_CP I ON "
                       "I.DOCTO_CP_ACR_ID = E.DOCTO_DEST_ID "
                       "WHERE E.CLAVE_SIS_DEST = 'CP' AND E.CLAVE_SIS_FTE = 'CM' AND E.DOCTO_FTE_ID = :id "
                       "AND I.TIPO_IMPTE = 'R' AND I.CANCELADO IN ('N', 'S')"));
    s.setParam(QStringLiteral("id"), qint64(id));
    s.exec();
    const bool hay = s.next();
    s.close();
    return hay;
}

ResultadoCompra CmpDocumentos::ValidarIntegracion(const DocumentoCompra& d) {
    try {
        const QString modoIn = registroErp(QStringLiteral("INTEG_IN_CM"));
        const QString modoCp = registroErp(QStringLiteral("INTEG_CP_CM"));
        auto cuenta = [&](int id, const QString& destino) {
            fb::Statement& s = lectura(QStringLiteral(
                "SELECT COUNT(*) FROM DOCTOS_ENTRE_SIS WHERE CLAVE_SIS_FTE = 'CM' AND DOCTO_FTE_ID = :id "
                "AND CLAVE_SIS_DEST = :d"));
            s.setParam(QStringLiteral("id"), qint64(id));
            s.setParam(QStringLiteral("d"), destino);
            s.exec();
            const qint64 n = s.next() ? s.field(0).asInt64() : 0;
            s.close();
            return n;
        };
        qint64 nIn = cuenta(d.id, QStringLiteral("IN"));
        const qint64 nCp = cuenta(d.id, QStringLiteral("CP"));

        if (RevisarCreditos(d.id)) {
            ResultadoCompra r = aviso(MsgCreditos);
            r.credApl = true;
            return r;
        }

        // The links as the editor reads them: orders and receptions from the source side, purchases
        // (and documents without destinations) from the destination side; the last one read counts.
        const bool desdeFuente = d.tipo != QLatin1Char('C');
        auto ligas = [&](bool comoFuente) {
            fb::Statement& s = lectura(
                comoFuente ? QStringLiteral(
                                 "SELECT L.DOCTO_CM_FTE_ID, L.DOCTO_CM_DEST_ID, C.TIPO_DOCTO FROM "
                                 "DOCTOS_CM_LIGAS L JOIN DOCTOS_CM C ON C.DOCTO_CM_ID = L.DOCTO_CM_DEST_ID "
                                 "WHERE L.DOCTO_CM_FTE_ID = :id ORDER BY L.DOCTO_CM_LIGA_ID")
                           : QStringLiteral(
                                 "SELECT L.DOCTO_CM_FTE_ID, L.DOCTO_CM_DEST_ID, C.TIPO_DOCTO FROM "
                                 "DOCTOS_CM_LIGAS L JOIN DOCTOS_CM C ON C.DOCTO_CM_ID = L.DOCTO_CM_FTE_ID "
                                 "WHERE L.DOCTO_CM_DEST_ID = :id ORDER BY L.DOCTO_CM_LIGA_ID"));
            s.setParam(QStringLiteral("id"), qint64(d.id));
            s.exec();
            struct Ultima {
                bool hay = false;
                QString tipo;
                int fteOR = 0;
            } u;
            while (s.next()) {
                u.hay = true;
                u.tipo = s.field(2).asString();
                if (u.tipo == QLatin1String("R") || u.tipo == QLatin1String("O"))
                    u.fteOR = s.field(0).asInt();
            }
            s.close();
            return u;
        };
        auto u = ligas(desdeFuente);
        if (!u.hay && desdeFuente) u = ligas(false);
        if (u.hay && (u.tipo == QLatin1String("R") || u.tipo == QLatin1String("O"))) {
            // a purchase made from a reception is judged by the reception's inventory documents
            const bool deRecepcion = d.tipo == QLatin1Char('C') && u.tipo == QLatin1String("R");
            nIn = cuenta(deRecepcion ? u.fteOR : d.id, QStringLiteral("IN"));
        }

        // exempt only when no line is storable or a kit
        bool exento = true;
        for (const LineaCompra& l : d.lineas)
            if (l.esLinea() && (l.almacenable || l.juego)) exento = false;
        if (exento) return bien();

        auto distinto = [](const QString& modo, qint64 n) {
            return (modo == QLatin1String("N") && n > 0) || (modo == QLatin1String("S") && n == 0);
        };
        if (d.tipo == QLatin1Char('R') && distinto(modoIn, nIn))
            return aviso(
                QStringLiteral("No es posible modificar la recepción que fue creada en modo de Integración "
                               "con Inventarios diferente al modo que está vigente."));
        if (d.tipo == QLatin1Char('C')) {
            if (distinto(modoIn, nIn))
                return aviso(
                    QStringLiteral("No es posible modificar una compra que fue creada en modo de "
                                   "Integración con Inventarios diferente al modo que está vigente."));
            if (distinto(modoCp, nCp))
                return aviso(
                    QStringLiteral("No es posible modificar una compra que fue creada en modo de "
                                   "Integración con Cuentas por Pagar diferente al modo que está vigente."));
        }
        return bien();
    } catch (const std::exception& e) {
        return falloGuardar(e, d.folioProv);
    }
}

ResultadoCompra CmpDocumentos::ValidaCompra(const DocumentoCompra& d) {
    using Foco = ResultadoCompra::Foco;
    if (d.proveedorId == 0)
        return resultado(QStringLiteral("Debe seleccionar un proveedor"), TituloError, mb::IconError,
                         Foco::Proveedor);
    if (d.fecha > QDate::currentDate())
        return resultado(
            QStringLiteral("La fecha de la compra es mayor a la fecha actual, favor de verificar."),
            QStringLiteral("ERROR"), mb::IconError, Foco::Fecha);
    int conArticulo = 0;
    for (const LineaCompra& l : d.lineas)
        if (l.esLinea()) ++conArticulo;
    if (conArticulo == 0)
        return resultado(QStringLiteral("No existen artículos agregados a la compra, favor de verificar."),
                         QStringLiteral("ERROR"), mb::IconError, Foco::Lineas);
    DocumentoCompra copia = d;
    const cmp::Totales t = copia.Totales();
    if (cmp::DescuentoExcesivo(d.tipoDescuento, d.descuentoExtra, t.PreSubTotal))
        return resultado(cmp::TextoDescuentoExcesivo(d.tipoDescuento), QStringLiteral("Compras"),
                         mb::IconInformation, Foco::Descuento);
    if (d.tipo == QLatin1Char('C')) {
        if (Empty(d.folioProv))
            return resultado(QStringLiteral("Indique un folio para el documento del proveedor"),
                             QStringLiteral("Factura"), mb::IconInformation, Foco::Factura);
        fb::Transaction& tr = escritura();
        fb::Statement& s = q(QStringLiteral("SELECT * FROM KVO_REVISA_FACTURA_PROV(:f, :p, :id)"), tr);
        s.setParam(QStringLiteral("f"), FolioCompleto(Trim(d.folioProv), cmp::LargoFolio));
        s.setParam(QStringLiteral("p"), qint64(d.proveedorId));
        s.setParam(QStringLiteral("id"), qint64(d.nuevo ? 0 : d.id));
        s.exec();
        const qint64 n = s.next() ? s.field(0).asInt64() : 0;
        s.close();
        if (n > 0)
            return resultado(QStringLiteral("La factura ") + d.folioProv +
                                 QStringLiteral(" ya está registrada para este proveedor"),
                             QStringLiteral("Advertencia"), mb::IconError, Foco::Factura);
    }
    for (qsizetype i = 0; i < d.lineas.size(); ++i) {
        const LineaCompra& l = d.lineas[i];
        if (l.esLinea() && l.cantidad.value <= 0) {
            ResultadoCompra r = resultado(
                QStringLiteral("Debe escribir una cantidad válida para el artículo: \r") + l.articulo,
                TituloError, mb::IconError, Foco::Cantidad);
            r.linea = int(i);
            return r;
        }
    }
    if (t.Total < Currency())
        return resultado(QStringLiteral("Para guardar el total debe ser mayor o igual que cero"), TituloError,
                         mb::IconError);
    if (t.Partidas == 0)
        return resultado(QStringLiteral("No ha capturado artículos en la compra"), TituloError, mb::IconError,
                         Foco::Lineas);
    return bien();
}

// ---- Save ----

ResultadoCompra CmpDocumentos::GuardarCompra(DocumentoCompra& d) {
    fb::Transaction* tr = nullptr;
    try {
        tr = &escritura();
    } catch (const std::exception& e) {
        return falloGuardar(e, d.folioProv);
    }
    return guarda(d, nullptr, *tr);
}

ResultadoCompra CmpDocumentos::GuardarSubida(DocumentoCompra& d, const SubidaCompra& s, fb::Transaction& tr) {
    d.nuevo = true;
    d.id = 0;
    return guarda(d, &s, tr);
}

void CmpDocumentos::PlazoProveedor(int id, int condicion, const QDate& desde, fb::Transaction& tr) {
    if (condicion <= 0) return;
    fb::Statement& p = q(QStringLiteral("SELECT P.DIAS_PLAZO, P.PCTJE_VEN FROM CONDICIONES_PAGO_CP C JOIN "
                                        "PLAZOS_COND_PAG_CP P ON P.COND_PAGO_ID = C.COND_PAGO_ID WHERE C.COND_PAGO_ID "
                                        "= :c ORDER BY C.NOMBRE, P.DIAS_PLAZO, P.PLAZO_COND_PAG_ID"),
                         tr);
    p.setParam(QStringLiteral("c"), qint64(condicion));
    p.exec();
    QList<std::pair<int, fb::Decimal>> plazos;
    while (p.next())
        plazos.append({p.field(0).asInt(), p.field(1).asDecimal()});
    p.close();
    for (const auto& [dias, pctje] : plazos) {
        fb::Statement& v = q(QStringLiteral("INSERT INTO VENCIMIENTOS_CARGOS_CM (VENCIMIENTO_CARGO_CM_ID, "
                                            "DOCTO_CM_ID, FECHA_VENCIMIENTO, PCTJE_VEN) VALUES (-1, :id, :f, :p)"),
                             tr);
        v.setParam(QStringLiteral("id"), qint64(id));
        v.setParam(QStringLiteral("f"), desde.addDays(dias));
        v.setParam(QStringLiteral("p"), pctje);
        v.exec();
    }
}

ResultadoCompra CmpDocumentos::guarda(DocumentoCompra& d, const SubidaCompra* s, fb::Transaction& tr) {
    Ajustes a;
    try {
        if (!s) {
            if (!d.nuevo) {
                ResultadoCompra r = ValidarIntegracion(d);
                if (!r.ok) return r;
            }
            // settings first: their own transactions never touch the caller's
            if (d.nuevo) {
                a.serie = cmp::SerieDe(m_registro, d.tipo);
                // an elaborated document takes no typed folio: it needs its kind's series
                if (a.serie.isEmpty() && d.idAnterior > 0)
                    return resultado(cmp::MsgSinSeries, TituloError, mb::IconError);
                if (a.serie.isEmpty()) {
                    const QString txt = cmp::ValidaFolio(d.folio, a.serie);
                    if (!txt.isEmpty())
                        return resultado(txt, TituloAviso, mb::IconInformation, ResultadoCompra::Foco::Folio);
                }
                fb::Statement& m = lectura(QStringLiteral(
                    "SELECT FIRST 1 SUCURSAL_ID FROM SUCURSALES WHERE ES_MATRIZ = 'S' ORDER BY SUCURSAL_ID"));
                m.exec();
                if (m.next()) a.sucursal = m.field(0).asInt();
                m.close();
                if (ajustes::LeeSiNo(m_registro, ajustes::UsarSucursales)) {
                    if (const std::optional<int> suc = ajustes::LeeEntero(m_registro, ajustes::Sucursal))
                        a.sucursal = suc;
                }
            }
            ResultadoCompra r = ValidaCompra(d);
            if (!r.ok) return r;
        }
        if (d.nuevo) {
            fb::Statement& w = q(QStringLiteral("SELECT 1 FROM ALMACENES WHERE ALMACEN_ID = :a"), tr);
            w.setParam(QStringLiteral("a"), qint64(d.almacenId));
            w.exec();
            const bool hay = w.next();
            w.close();
            if (!hay) return resultado(MsgSinAlmacen, TituloAviso, mb::IconInformation);
        }
    } catch (const std::exception& e) {
        return falloGuardar(e, d.folioProv);
    }

    Guardado g;
    DocumentoCompra trabajo = d;
    try {
        if (!tr.active()) tr.start();
        Punto punto(m_c.fbDatabase, tr);
        escribe(trabajo, s, a, g, tr);
        punto.libera();
    } catch (const Rechazo& r) {
        if (!g.folio.isEmpty()) d.folio = g.folio;
        return r.r;
    } catch (const std::exception& e) {
        if (!g.folio.isEmpty()) d.folio = g.folio;
        return falloGuardar(e, d.folioProv);
    }
    d = trabajo;
    return bien();
}

void CmpDocumentos::AunRelacion(DocumentoCompra& d) {
    bool conLineaGuardada = false;
    for (const LineaCompra& l : d.lineas)
        if (l.esLinea() && l.idDet != 0) conLineaGuardada = true;
    if (!conLineaGuardada) {
        d.tieneLigas = false;
        d.idAnterior = 0;
    }
}

void CmpDocumentos::escribe(DocumentoCompra& d, const SubidaCompra* s, const Ajustes& a, Guardado& g,
                            fb::Transaction& tr) {
    const bool subida = s != nullptr;
    const QChar tipo = d.tipo;

    // A document whose lines keep no stored or source line id has no links.
    AunRelacion(d);
    if (subida) {
        d.idAnterior = 0;
        d.NormalizaPartidas();
    }

    // The folio
    QString folio;
    if (d.nuevo && !subida && !a.serie.isEmpty())
        folio = cmp::LeeFolioCmp(m_c.fbDatabase, tr, tipo, a.serie, true);
    else
        folio = FolioCompleto(Trim(d.folio), cmp::LargoFolio);
    g.folio = FolioCorto(folio);
    if (folio.size() > cmp::LargoFolio)
        throw Rechazo{resultado(cmp::TextoFolioLargo(folio), TituloError, mb::IconError)};
    if (alTomarFolio) alTomarFolio();

    Encabezado enc;
    const int id = GuardaEncabezado(d, folio, s, a, enc, tr);
    GuardaDetalle(d, id, s, enc, tr);

    // Due dates of a purchase: after the lines, since a re-save keeps them only while its links do
    if (tipo == QLatin1Char('C')) {
        bool escribir = false;
        QDate desde = d.fecha;
        int condicion = d.plazoProv;
        if (subida) {
            escribir = true;
            desde = s->vencimientosDesde.date();
            condicion = s->condicionVencimientos;
        } else if (d.nuevo) {
            escribir = !d.tieneLigas;
        } else {
            escribir = enc.teniaVencimientos || enc.ligasEscritas == 0;
        }
        if (escribir) PlazoProveedor(id, condicion, desde, tr);
    }

    // The ERP computes the totals
    if (antesDeTotales) antesDeTotales(id);
    fb::Statement& t = q(QStringLiteral("SELECT * FROM CALC_TOTALES_DOCTO_CM(:id, 'N')"), tr);
    t.setParam(QStringLiteral("id"), qint64(id));
    t.exec();
    while (t.next()) {
    }
    t.close();
    fb::Statement& ap = q(QStringLiteral("UPDATE DOCTOS_CM SET APLICADO = 'S' WHERE DOCTO_CM_ID = :id"), tr);
    ap.setParam(QStringLiteral("id"), qint64(id));
    ap.exec();

    d.id = id;
    d.folio = FolioCorto(folio);
    d.nuevo = false;
    if (d.estatus.isEmpty() || subida) d.estatus = estatusInicial(tipo);
    // what this save stored is what the editor's next edit compares with; an upload has no editor
    if (!subida)
        if (std::optional<VersionCompra> v = leeVersion(id, tr)) d.version = *v;
}

int CmpDocumentos::GuardaEncabezado(DocumentoCompra& d, const QString& folio, const SubidaCompra* s,
                                    const Ajustes& a, Encabezado& enc, fb::Transaction& tr) {
    const bool subida = s != nullptr;
    const QChar tipo = d.tipo;

    // The id, and what a re-save carries over the delete
    int id = 0;
    QString creador;
    QDateTime creacion;
    std::optional<int> almacenLeido;
    std::optional<int> sucursalLeida;
    // the ERP's charges, withholdings, prompt-payment discount and accounting mark: a new document
    // starts them, a re-save keeps them as stored
    struct Cargos {
        fb::ParamValue fletes = Currency(), otrosCargos = Currency(), retenciones = Currency(),
                       aduanales = Currency(), otrosGastos = Currency();
        fb::ParamValue pctjeDsctoPpag = fb::Decimal{0, 0};
        fb::ParamValue contabilizado = QStringLiteral("N");
        fb::ParamValue fechaDsctoPpag;
    } cargos;
    struct CfdLeido {
        int id = 0;
        QDate fecha;
        QByteArray xml;
    };
    std::optional<CfdLeido> cfdLeido;

    if (d.nuevo) {
        // two writers of one folio at once: the second fails here instead of missing the first's document
        cmp::ApartaFolio(m_c.fbDatabase, tr, tipo, folio);
        fb::Statement& e =
            q(QStringLiteral("SELECT FIRST 1 1 FROM DOCTOS_CM WHERE TIPO_DOCTO = :t AND FOLIO = :f"), tr);
        e.setParam(QStringLiteral("t"), QString(tipo));
        e.setParam(QStringLiteral("f"), folio);
        e.exec();
        const bool existe = e.next();
        e.close();
        // a folio typed by hand is typed again
        if (existe)
            throw Rechazo{resultado(MsgFolioExiste, TituloError, mb::IconError,
                                    a.serie.isEmpty() ? ResultadoCompra::Foco::Folio : ResultadoCompra::Foco::Ninguno)};
        fb::Statement& n = q(QStringLiteral("SELECT NEXT VALUE FOR ID_DOCTOS FROM RDB$DATABASE"), tr);
        n.exec();
        n.next();
        id = n.field(0).asInt();
        n.close();
    } else {
        id = d.id;
        fb::Statement& h =
            q(QStringLiteral("SELECT USUARIO_CREADOR, FECHA_HORA_CREACION, ALMACEN_ID, SUCURSAL_ID, "
                             "ESTATUS, FLETES, OTROS_CARGOS, TOTAL_RETENCIONES, GASTOS_ADUANALES, OTROS_GASTOS, "
                             "PCTJE_DSCTO_PPAG, CONTABILIZADO, FECHA_DSCTO_PPAG, FECHA_HORA_ULT_MODIF "
                             "FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id WITH LOCK"),
              tr);
        h.setParam(QStringLiteral("id"), qint64(id));
        h.exec();
        if (!h.next() || h.field(4).asString() == QLatin1String("C")) {
            h.close();
            throw Rechazo{aviso(MsgModificadoOtro)};
        }
        creador = h.field(0).asString();
        creacion = h.field(1).asDateTime();
        if (!h.field(2).isNull()) almacenLeido = h.field(2).asInt();
        if (!h.field(3).isNull()) sucursalLeida = h.field(3).asInt();
        auto importe = [&h](int i) { return h.field(i).isNull() ? fb::ParamValue{} : fb::ParamValue(h.field(i).asCurrency()); };
        cargos.fletes = importe(5);
        cargos.otrosCargos = importe(6);
        cargos.retenciones = importe(7);
        cargos.aduanales = importe(8);
        cargos.otrosGastos = importe(9);
        cargos.pctjeDsctoPpag = h.field(10).isNull() ? fb::ParamValue{} : fb::ParamValue(h.field(10).asDecimal());
        cargos.contabilizado = h.field(11).isNull() ? fb::ParamValue{} : fb::ParamValue(h.field(11).asString());
        cargos.fechaDsctoPpag = h.field(12).isNull() ? fb::ParamValue{} : fb::ParamValue(h.field(12).asDate());
        VersionCompra guardada;
        guardada.estatus = h.field(4).asString();
        if (!h.field(13).isNull()) guardada.ultModif = h.field(13).asDateTime();
        h.close();
        // under the lock, in the transaction that writes: another user's save or a reception since
        // the editor loaded the document (or last saved it) is never written over, whatever became
        // of the lock taken at "Modificar"
        if (!subida) {
            leeRecibidos(id, tr, guardada);
            if (guardada != d.version) throw Rechazo{aviso(MsgModificadoOtro)};
        }

        fb::Statement& l = q(
            QStringLiteral("SELECT DOCTO_CM_LIGA_ID, DOCTO_CM_FTE_ID, DOCTO_CM_DEST_ID FROM DOCTOS_CM_LIGAS "
                           "WHERE DOCTO_CM_FTE_ID = :id OR DOCTO_CM_DEST_ID = :id ORDER BY DOCTO_CM_LIGA_ID"),
            tr);
        l.setParam(QStringLiteral("id"), qint64(id));
        l.exec();
        while (l.next())
            enc.ligas.append({l.field(0).asInt(), l.field(1).asInt(), l.field(2).asInt(), {}});
        l.close();
        for (LigaLeida& x : enc.ligas) {
            fb::Statement& ld =
                q(QStringLiteral("SELECT DOCTO_CM_DET_FTE_ID, DOCTO_CM_DET_DEST_ID FROM DOCTOS_CM_LIGAS_DET "
                                 "WHERE DOCTO_CM_LIGA_ID = :l ORDER BY DOCTO_CM_LIGA_DET_ID"),
                  tr);
            ld.setParam(QStringLiteral("l"), qint64(x.id));
            ld.exec();
            while (ld.next())
                x.det.append({ld.field(0).asInt(), ld.field(1).asInt()});
            ld.close();
        }
        fb::Statement& c = q(QStringLiteral("SELECT CFD_RECIBIDO_ID, FECHA, XML FROM CFD_RECIBIDOS "
                                            "WHERE CLAVE_SISTEMA = 'CM' AND DOCTO_ID = :id"),
                             tr);
        c.setParam(QStringLiteral("id"), qint64(id));
        c.exec();
        if (c.next()) cfdLeido = CfdLeido{c.field(0).asInt(), c.field(1).asDate(), c.field(2).asBytes()};
        c.close();
        fb::Statement& v =
            q(QStringLiteral("SELECT FIRST 1 1 FROM VENCIMIENTOS_CARGOS_CM WHERE DOCTO_CM_ID = :id"), tr);
        v.setParam(QStringLiteral("id"), qint64(id));
        v.exec();
        enc.teniaVencimientos = v.next();
        v.close();

        // the header, then whatever the ERP left of its dependants
        for (const QString& sql :
             {QStringLiteral("DELETE FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"),
              QStringLiteral("DELETE FROM DESGLOSE_EN_DISCRETOS_CM WHERE DOCTO_CM_DET_ID IN "
                             "(SELECT DOCTO_CM_DET_ID FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id)"),
              QStringLiteral("DELETE FROM DOCTOS_CM_DET WHERE DOCTO_CM_ID = :id"),
              QStringLiteral("DELETE FROM VENCIMIENTOS_CARGOS_CM WHERE DOCTO_CM_ID = :id"),
              QStringLiteral(
                  "DELETE FROM DOCTOS_CM_LIGAS WHERE DOCTO_CM_FTE_ID = :id OR DOCTO_CM_DEST_ID = :id")}) {
            fb::Statement& x = q(sql, tr);
            x.setParam(QStringLiteral("id"), qint64(id));
            x.exec();
        }
    }

    // Exchange rate
    fb::Statement& tc = q(QStringLiteral("EXECUTE PROCEDURE GET_TIPO_CAMBIO :m, :f"), tr);
    tc.setParam(QStringLiteral("m"), qint64(d.monedaId));
    tc.setParam(QStringLiteral("f"), d.fecha);
    tc.exec();
    const fb::Decimal tipoCambio =
        tc.next() && !tc.field(0).isNull() ? tc.field(0).asDecimal() : fb::Decimal{1, 0};
    tc.close();

    // Amounts
    QString tipoDscto;
    fb::ParamValue dsctoPctje;
    Currency dsctoImporte;
    Currency importeNeto;
    if (subida) {
        tipoDscto = s->tipoDscto;
        dsctoPctje = s->dsctoPctje;
        dsctoImporte = s->dsctoImporte;
        importeNeto = s->importeNeto;
    } else {
        const cmp::Totales t = d.Totales();
        tipoDscto =
            d.tipoDescuento == cmp::TipoDescuento::Porcentaje ? QStringLiteral("P") : QStringLiteral("I");
        dsctoPctje = t.DescPor;
        dsctoImporte = t.DescImp;
        importeNeto = t.SubTotal;
    }

    bool tieneCfd = false;
    if (!subida) {
        if (d.nuevo)
            tieneCfd = !d.cfdXml.isEmpty();
        else
            tieneCfd = d.cfd == DocumentoCompra::Cfd::Importado ? true
                       : d.cfd == DocumentoCompra::Cfd::Borrado ? false
                                                                : cfdLeido.has_value();
    }

    std::optional<int> sucursal;
    bool conSucursal = true;
    if (subida) {
        sucursal = s->sucursalId;
        conSucursal = s->sucursalId.has_value();
    } else {
        sucursal = d.nuevo ? a.sucursal : sucursalLeida;
    }
    const std::optional<int> almacen = d.nuevo ? std::optional<int>(d.almacenId) : almacenLeido;

    QString sql = QStringLiteral(
        "INSERT INTO DOCTOS_CM (DOCTO_CM_ID, TIPO_DOCTO, SUBTIPO_DOCTO, FOLIO, FECHA, CLAVE_PROV, "
        "PROVEEDOR_ID, "
        "FOLIO_PROV, ALMACEN_ID, MONEDA_ID, TIPO_CAMBIO, TIPO_DSCTO, DSCTO_PCTJE, DSCTO_IMPORTE, ESTATUS, "
        "APLICADO, "
        "DESCRIPCION, IMPORTE_NETO, FLETES, OTROS_CARGOS, TOTAL_IMPUESTOS, TOTAL_RETENCIONES, "
        "GASTOS_ADUANALES, "
        "OTROS_GASTOS, FORMA_EMITIDA, CONTABILIZADO, ACREDITAR_CXP, SISTEMA_ORIGEN, COND_PAGO_ID, "
        "PCTJE_DSCTO_PPAG, FECHA_DSCTO_PPAG, "
        "CARGAR_SUN, ENVIADO, TIENE_CFD, USUARIO_CREADOR, USUARIO_ULT_MODIF, FECHA_HORA_CREACION, "
        "FECHA_HORA_ULT_MODIF");
    if (conSucursal) sql += QStringLiteral(", SUCURSAL_ID");
    sql += QStringLiteral(") VALUES (:id, :tipo, 'N', :folio, :fecha, :clave_prov, :prov, :folio_prov, :alm, "
                          ":moneda, :tc, :tipo_dscto, "
                          ":pctje, :dscto_imp, :estatus, 'N', :descr, :neto, :fletes, :otros_cargos, 0, "
                          ":retenciones, :aduanales, :otros_gastos, 'N', :contab, "
                          "'S', 'CM', :cond, :pctje_ppag, :fecha_ppag, 'S', 'N', "
                          ":cfd, ");
    if (subida)
        sql += QStringLiteral(":usuario, :usuario, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP");
    else if (d.nuevo)
        sql += QStringLiteral("CURRENT_USER, CURRENT_USER, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP");
    else
        sql += QStringLiteral(":creador, CURRENT_USER, :creacion, CURRENT_TIMESTAMP");
    if (conSucursal) sql += QStringLiteral(", :suc");
    sql += QLatin1Char(')');
    fb::Statement& h = q(sql, tr);
    h.setParam(QStringLiteral("id"), qint64(id));
    h.setParam(QStringLiteral("tipo"), QString(tipo));
    h.setParam(QStringLiteral("folio"), folio);
    h.setParam(QStringLiteral("fecha"), d.fecha);
    h.setParam(QStringLiteral("clave_prov"), d.claveProv);
    h.setParam(QStringLiteral("prov"), qint64(d.proveedorId));
    // the desktop widens the supplier's folio as typed; an upload keeps the handheld's
    h.setParam(QStringLiteral("folio_prov"),
               Empty(d.folioProv) ? fb::ParamValue{}
               : subida           ? fb::ParamValue(d.folioProv)
                                  : fb::ParamValue(FolioCompleto(Trim(d.folioProv), cmp::LargoFolio)));
    h.setParam(QStringLiteral("alm"), almacen ? fb::ParamValue(qint64(*almacen)) : fb::ParamValue{});
    h.setParam(QStringLiteral("moneda"), qint64(d.monedaId));
    h.setParam(QStringLiteral("tc"), tipoCambio);
    h.setParam(QStringLiteral("tipo_dscto"), textoONulo(tipoDscto));
    h.setParam(QStringLiteral("pctje"), dsctoPctje);
    h.setParam(QStringLiteral("dscto_imp"), dsctoImporte);
    h.setParam(QStringLiteral("estatus"), subida || d.estatus.isEmpty() ? estatusInicial(tipo) : d.estatus);
    h.setParam(QStringLiteral("descr"), d.descripcion);
    h.setParam(QStringLiteral("neto"), importeNeto);
    h.setParam(QStringLiteral("cond"),
               d.plazoProv > 0 ? fb::ParamValue(qint64(d.plazoProv)) : fb::ParamValue{});
    h.setParam(QStringLiteral("cfd"), tieneCfd ? QStringLiteral("S") : QStringLiteral("N"));
    h.setParam(QStringLiteral("fletes"), cargos.fletes);
    h.setParam(QStringLiteral("otros_cargos"), cargos.otrosCargos);
    h.setParam(QStringLiteral("retenciones"), cargos.retenciones);
    h.setParam(QStringLiteral("aduanales"), cargos.aduanales);
    h.setParam(QStringLiteral("otros_gastos"), cargos.otrosGastos);
    h.setParam(QStringLiteral("contab"), cargos.contabilizado);
    h.setParam(QStringLiteral("pctje_ppag"), cargos.pctjeDsctoPpag);
    h.setParam(QStringLiteral("fecha_ppag"), cargos.fechaDsctoPpag);
    if (subida) h.setParam(QStringLiteral("usuario"), s->usuario);
    if (!subida && !d.nuevo) {
        h.setParam(QStringLiteral("creador"), textoONulo(creador));
        h.setParam(QStringLiteral("creacion"),
                   creacion.isValid() ? fb::ParamValue(creacion) : fb::ParamValue{});
    }
    if (conSucursal)
        h.setParam(QStringLiteral("suc"), sucursal ? fb::ParamValue(qint64(*sucursal)) : fb::ParamValue{});
    h.exec();

    // The supplier's CFDI
    if (!subida) {
        if (d.nuevo) {
            if (!d.cfdXml.isEmpty()) guardaXml(id, d.cfdXml, tr);
        } else if (d.cfd == DocumentoCompra::Cfd::Importado) {
            guardaXml(id, d.cfdXml, tr);
        } else if (d.cfd == DocumentoCompra::Cfd::Borrado) {
            fb::Statement& x =
                q(QStringLiteral("DELETE FROM CFD_RECIBIDOS WHERE CLAVE_SISTEMA = 'CM' AND DOCTO_ID = :id"),
                  tr);
            x.setParam(QStringLiteral("id"), qint64(id));
            x.exec();
        } else if (cfdLeido) {
            fb::Statement& x =
                q(QStringLiteral("UPDATE OR INSERT INTO CFD_RECIBIDOS (CFD_RECIBIDO_ID, CLAVE_SISTEMA, "
                                 "DOCTO_ID, FECHA, XML) VALUES (:cid, 'CM', :id, :f, :x) "
                                 "MATCHING (CLAVE_SISTEMA, DOCTO_ID)"),
                  tr);
            x.setParam(QStringLiteral("cid"), qint64(cfdLeido->id));
            x.setParam(QStringLiteral("id"), qint64(id));
            x.setParam(QStringLiteral("f"),
                       cfdLeido->fecha.isValid() ? fb::ParamValue(cfdLeido->fecha) : fb::ParamValue{});
            x.setParam(QStringLiteral("x"), cfdLeido->xml);
            x.exec();
        }
    }

    // A document elaborated from another: its link from the source
    enc.ligaNueva = 0;
    if (!subida && d.nuevo && d.idAnterior != 0) {
        fb::Statement& x =
            q(QStringLiteral("INSERT INTO DOCTOS_CM_LIGAS (DOCTO_CM_LIGA_ID, DOCTO_CM_FTE_ID, "
                             "DOCTO_CM_DEST_ID) VALUES (-1, :f, :d) RETURNING DOCTO_CM_LIGA_ID"),
              tr);
        x.setParam(QStringLiteral("f"), qint64(d.idAnterior));
        x.setParam(QStringLiteral("d"), qint64(id));
        x.exec();
        x.next();
        enc.ligaNueva = x.field(0).asInt();
        x.close();
    }
    return id;
}

void CmpDocumentos::GuardaDetalle(DocumentoCompra& d, int id, const SubidaCompra* s, Encabezado& enc,
                                  fb::Transaction& tr) {
    const bool subida = s != nullptr;
    const int ligaNueva = enc.ligaNueva;

    // Lines, their batches and serial numbers, the elaboration's line links
    fb::Statement& l =
        q(QStringLiteral(
              "UPDATE OR INSERT INTO DOCTOS_CM_DET (DOCTO_CM_DET_ID, DOCTO_CM_ID, CLAVE_ARTICULO, "
              "ARTICULO_ID, UNIDADES, "
              "UNIDADES_REC_DEV, UNIDADES_A_REC, UMED, CONTENIDO_UMED, PRECIO_UNITARIO, PCTJE_DSCTO, "
              "PCTJE_DSCTO_PRO, "
              "PCTJE_DSCTO_VOL, PCTJE_DSCTO_PROMO, PRECIO_TOTAL_NETO, PCTJE_ARANCEL, POSICION, NOTAS) VALUES "
              "(:det, :id, "
              ":clave, :art, :unid, :rec, 0, :umed, :cont, :precio, :dscto, 0, 0, 0, :neto, 0, :pos, :notas) "
              "MATCHING (DOCTO_CM_DET_ID) RETURNING DOCTO_CM_DET_ID"),
          tr);
    fb::Statement* desglose = nullptr;
    fb::Statement* ligaDet = nullptr;
    QList<int> lineasEscritas;
    QSet<int> idsQueQuedan;
    l.setParam(QStringLiteral("id"), qint64(id));
    for (LineaCompra& x : d.lineas) {
        if (!x.esLinea()) continue;
        const int det = d.nuevo || x.idDet <= 0 ? -1 : x.idDet;
        l.setParam(QStringLiteral("det"), qint64(det));
        l.setParam(QStringLiteral("clave"), x.clave);
        l.setParam(QStringLiteral("art"), qint64(x.articuloId));
        l.setParam(QStringLiteral("unid"), x.cantidad);
        l.setParam(QStringLiteral("rec"), x.recibido);
        l.setParam(QStringLiteral("umed"), x.unidad);
        l.setParam(QStringLiteral("cont"), x.contenido);
        l.setParam(QStringLiteral("precio"), x.precio);
        l.setParam(QStringLiteral("dscto"), x.descuento);
        l.setParam(QStringLiteral("neto"), x.neto);
        l.setParam(QStringLiteral("pos"), qint64(x.partida));
        l.setParam(QStringLiteral("notas"), textoONulo(x.nota));
        l.exec();
        l.next();
        const int lineaId = l.field(0).asInt();
        l.close();
        if (det > 0) idsQueQuedan.insert(det);
        lineasEscritas.append(lineaId);

        if (!subida && (x.seguimiento == QLatin1Char('L') || x.seguimiento == QLatin1Char('S'))) {
            for (const DiscretoCompra& n : x.discretos) {
                if (n.idNum <= 0) continue;
                if (!desglose) {
                    desglose =
                        &q(QStringLiteral(
                               "INSERT INTO DESGLOSE_EN_DISCRETOS_CM (DESGLOSE_DISCRETO_CM_ID, "
                               "DOCTO_CM_DET_ID, ART_DISCRETO_ID, UNIDADES) VALUES (-1, :det, :n, :u)"),
                           tr);
                }
                desglose->setParam(QStringLiteral("det"), qint64(lineaId));
                desglose->setParam(QStringLiteral("n"), qint64(n.idNum));
                desglose->setParam(QStringLiteral("u"), n.unidades);
                desglose->exec();
            }
        }
        if (ligaNueva != 0) {
            const int fte = EstaEnOrden(x.articuloId, d.idAnterior, x.idDet);
            if (fte > 0) {
                if (!ligaDet) {
                    ligaDet =
                        &q(QStringLiteral(
                               "INSERT INTO DOCTOS_CM_LIGAS_DET (DOCTO_CM_LIGA_DET_ID, DOCTO_CM_LIGA_ID, "
                               "DOCTO_CM_DET_FTE_ID, DOCTO_CM_DET_DEST_ID) VALUES (-1, :l, :f, :d)"),
                           tr);
                }
                ligaDet->setParam(QStringLiteral("l"), qint64(ligaNueva));
                ligaDet->setParam(QStringLiteral("f"), qint64(fte));
                ligaDet->setParam(QStringLiteral("d"), qint64(lineaId));
                ligaDet->exec();
            }
        }
        x.idDet = lineaId;
    }

    // A re-save writes back the links it read, with the line links whose line here remains
    enc.ligasEscritas = ligaNueva != 0 ? 1 : 0;
    for (const LigaLeida& x : enc.ligas) {
        QList<LigaLeida::Det> quedan;
        for (const LigaLeida::Det& dt : x.det) {
            const int propia = x.fte == id ? dt.fte : dt.dest;
            if (idsQueQuedan.contains(propia)) quedan.append(dt);
        }
        if (quedan.isEmpty() && !x.det.isEmpty()) continue;
        fb::Statement& li =
            q(QStringLiteral("INSERT INTO DOCTOS_CM_LIGAS (DOCTO_CM_LIGA_ID, DOCTO_CM_FTE_ID, "
                             "DOCTO_CM_DEST_ID) VALUES (:l, :f, :d)"),
              tr);
        li.setParam(QStringLiteral("l"), qint64(x.id));
        li.setParam(QStringLiteral("f"), qint64(x.fte));
        li.setParam(QStringLiteral("d"), qint64(x.dest));
        li.exec();
        ++enc.ligasEscritas;
        for (const LigaLeida::Det& dt : quedan) {
            fb::Statement& ld =
                q(QStringLiteral("INSERT INTO DOCTOS_CM_LIGAS_DET (DOCTO_CM_LIGA_DET_ID, DOCTO_CM_LIGA_ID, "
                                 "DOCTO_CM_DET_FTE_ID, DOCTO_CM_DET_DEST_ID) VALUES (-1, :l, :f, :d)"),
                  tr);
            ld.setParam(QStringLiteral("l"), qint64(x.id));
            ld.setParam(QStringLiteral("f"), qint64(dt.fte));
            ld.setParam(QStringLiteral("d"), qint64(dt.dest));
            ld.exec();
        }
    }

    // The ERP records the lines' prices
    fb::Statement& u = q(QStringLiteral("EXECUTE PROCEDURE AFECTA_PRECIO_ULTCOM :det"), tr);
    for (int lineaId : lineasEscritas) {
        u.setParam(QStringLiteral("det"), qint64(lineaId));
        u.exec();
    }
}

// ---- Cancel, amount in words, CFDI, links ----

QString CmpDocumentos::RechazoCancelacion(const QString& estatus) {
    if (estatus == QLatin1String("C"))
        return QStringLiteral("No es posible cancelar un documento que ya ha sido cancelado.");
    if (estatus == QLatin1String("F")) return QStringLiteral("No es posible cancelar un documento facturado.");
    if (estatus == QLatin1String("R")) return QStringLiteral("No es posible cancelar un documento recibido.");
    return {};
}

ResultadoCompra CmpDocumentos::Cancelar(int id, const QString& estatusMostrado) {
    auto rechazoDe = [](const QString& e) -> std::optional<ResultadoCompra> {
        const QString txt = RechazoCancelacion(e);
        if (txt.isEmpty()) return std::nullopt;
        return aviso(txt);
    };
    if (auto r = rechazoDe(estatusMostrado)) return *r;
    try {
        if (RevisarCreditos(id)) {
            ResultadoCompra r = aviso(MsgCreditos);
            r.credApl = true;
            return r;
        }
        fb::Transaction& tr = escritura();
        Punto punto(m_c.fbDatabase, tr);
        fb::Statement& u =
            q(QStringLiteral("UPDATE DOCTOS_CM SET ESTATUS = 'C' WHERE DOCTO_CM_ID = :id AND ESTATUS = :e"),
              tr);
        u.setParam(QStringLiteral("id"), qint64(id));
        u.setParam(QStringLiteral("e"), estatusMostrado);
        u.exec();
        if (u.rowsAffected() != 1) {
            fb::Statement& s = q(QStringLiteral("SELECT ESTATUS FROM DOCTOS_CM WHERE DOCTO_CM_ID = :id"), tr);
            s.setParam(QStringLiteral("id"), qint64(id));
            s.exec();
            const QString actual = s.next() ? s.field(0).asString() : QString();
            s.close();
            if (auto r = rechazoDe(actual)) return *r;
            return aviso(MsgModificadoOtro);
        }
        fb::Statement& l =
            q(QStringLiteral(
                  "DELETE FROM DOCTOS_CM_LIGAS WHERE DOCTO_CM_FTE_ID = :id OR DOCTO_CM_DEST_ID = :id"),
              tr);
        l.setParam(QStringLiteral("id"), qint64(id));
        l.exec();
        punto.libera();
    } catch (const std::exception& e) {
        return resultado(QStringLiteral("Error: \r") + textoDe(e), TituloError, mb::IconError);
    }
    return bien();
}

void CmpDocumentos::SaveCantLetra(int id) {
    fb::Transaction& tr = escritura();
    fb::Statement& t = q(QStringLiteral("SELECT * FROM CALC_TOTALES_DOCTO_CM(:docto_id,'S')"), tr);
    t.setParam(QStringLiteral("docto_id"), qint64(id));
    t.exec();
    Currency total;
    if (t.next()) total = t.field(13).asCurrency();
    t.close();
    const QString letra = QLatin1Char('(') + Num2Letra(total, QLatin1Char('M')) + QLatin1Char(')');
    fb::Statement& u = q(QStringLiteral("UPDATE or INSERT into KVO_CANT_LETRA   (id_docto, cantidad_letra) "
                                        "values(:docto_id, :cant_letra) MATCHING (id_docto)"),
                         tr);
    u.setParam(QStringLiteral("docto_id"), qint64(id));
    u.setParam(QStringLiteral("cant_letra"), letra);
    u.exec();
}

void CmpDocumentos::GuardaXml(int id, const QByteArray& xml) {
    guardaXml(id, xml, escritura());
}

void CmpDocumentos::guardaXml(int id, const QByteArray& xml, fb::Transaction& tr) {
    fb::Statement& u = q(QStringLiteral("UPDATE CFD_RECIBIDOS SET FECHA = CURRENT_DATE, XML = :x "
                                        "WHERE CLAVE_SISTEMA = 'CM' AND DOCTO_ID = :id"),
                         tr);
    u.setParam(QStringLiteral("x"), xml);
    u.setParam(QStringLiteral("id"), qint64(id));
    u.exec();
    if (u.rowsAffected() == 0) {
        fb::Statement& i = q(
            QStringLiteral("INSERT INTO CFD_RECIBIDOS (CFD_RECIBIDO_ID, CLAVE_SISTEMA, DOCTO_ID, FECHA, XML) "
                           "VALUES (-1, 'CM', :id, CURRENT_DATE, :x)"),
            tr);
        i.setParam(QStringLiteral("id"), qint64(id));
        i.setParam(QStringLiteral("x"), xml);
        i.exec();
    }
    fb::Statement& c = q(QStringLiteral("UPDATE DOCTOS_CM SET TIENE_CFD = 'S' WHERE DOCTO_CM_ID = :id"), tr);
    c.setParam(QStringLiteral("id"), qint64(id));
    c.exec();
}

int CmpDocumentos::EstaEnOrden(int idA, int idDocFte, int idDetFte) {
    // by the line's id: positions may have been numbered anew at load
    if (idDetFte <= 0) return 0;
    fb::Statement& s =
        lectura(QStringLiteral("SELECT FIRST 1 DOCTO_CM_DET_ID FROM DOCTOS_CM_DET WHERE ARTICULO_ID = :a "
                               "AND DOCTO_CM_DET_ID = :p AND DOCTO_CM_ID = :d"));
    s.setParam(QStringLiteral("a"), qint64(idA));
    s.setParam(QStringLiteral("p"), qint64(idDetFte));
    s.setParam(QStringLiteral("d"), qint64(idDocFte));
    s.exec();
    const int id = s.next() ? s.field(0).asInt() : 0;
    s.close();
    return id;
}

// ---- Reads behind a new line ----

std::optional<ArticuloCompra> CmpDocumentos::Articulo(int articuloId) {
    fb::Statement& s = lectura(QStringLiteral(
        "SELECT (SELECT FIRST 1 CA.CLAVE_ARTICULO FROM CLAVES_ARTICULOS CA JOIN ROLES_CLAVES_ARTICULOS R "
        "ON R.ROL_CLAVE_ART_ID = CA.ROL_CLAVE_ART_ID WHERE CA.ARTICULO_ID = A.ARTICULO_ID ORDER BY R.ES_PPAL "
        "DESC), "
        "A.NOMBRE, A.ES_ALMACENABLE, A.ESTATUS, A.COSTO_ULTIMA_COMPRA, A.UNIDAD_COMPRA, A.SEGUIMIENTO, "
        "(SELECT MAX(I.PCTJE_IMPUESTO) FROM IMPUESTOS_ARTICULOS IA JOIN IMPUESTOS I ON I.IMPUESTO_ID = "
        "IA.IMPUESTO_ID "
        "WHERE IA.ARTICULO_ID = A.ARTICULO_ID), A.CONTENIDO_UNIDAD_COMPRA, A.ES_JUEGO "
        "FROM ARTICULOS A WHERE A.ARTICULO_ID = :id"));
    s.setParam(QStringLiteral("id"), qint64(articuloId));
    s.exec();
    if (!s.next()) {
        s.close();
        return std::nullopt;
    }
    ArticuloCompra a;
    a.id = articuloId;
    a.clave = s.field(0).asString();
    a.nombre = s.field(1).asString();
    a.almacenable = s.field(2).asString() != QLatin1String("N");
    a.estatus = s.field(3).asString();
    a.costoUltimaCompra = s.field(4).asCurrency();
    a.unidad = s.field(5).asString();
    const QString seg = s.field(6).asString();
    a.seguimiento = seg.isEmpty() ? QChar() : seg.at(0);
    if (!s.field(7).isNull()) a.porcImpuesto = cmp::AEscala(s.field(7).asDecimal(), cmp::EscalaPorcentaje);
    if (!s.field(8).isNull()) a.contenido = s.field(8).asDecimal();
    a.juego = s.field(9).asString() == QLatin1String("S");
    s.close();
    return a;
}

int CmpDocumentos::BuscaClave(const QString& clave) {
    fb::Statement& s =
        lectura(QStringLiteral("SELECT FIRST 1 ARTICULO_ID FROM CLAVES_ARTICULOS WHERE CLAVE_ARTICULO = :c"));
    s.setParam(QStringLiteral("c"), Trim(clave));
    s.exec();
    const int id = s.next() ? s.field(0).asInt() : 0;
    s.close();
    return id;
}

Currency CmpDocumentos::PrecioProveedor(int articuloId, int proveedorId, int monedaId) {
    fb::Statement& s = lectura(
        QStringLiteral("SELECT PRECIO_UNITARIO FROM GET_PRECIO_ARTPRO_MON(:p, :a, CURRENT_DATE, 'N', :m)"));
    s.setParam(QStringLiteral("p"), qint64(proveedorId));
    s.setParam(QStringLiteral("a"), qint64(articuloId));
    s.setParam(QStringLiteral("m"), qint64(monedaId));
    s.exec();
    const Currency c = s.next() && !s.field(0).isNull() ? s.field(0).asCurrency() : Currency();
    s.close();
    return c;
}

Currency CmpDocumentos::PrecioNuevaLinea(int articuloId, int proveedorId, int monedaId) {
    // read as stored: an empty value takes the supplier's price list
    if (ajustes::Lee(m_registro, ajustes::PrecioCompraUltCosto).trimmed() == QLatin1String("1")) {
        fb::Statement& s = lectura(QStringLiteral("SELECT COSTO FROM KVO_CMP_ART_UNO(:a, :p)"));
        s.setParam(QStringLiteral("a"), qint64(articuloId));
        s.setParam(QStringLiteral("p"), qint64(proveedorId));
        s.exec();
        const Currency c = s.next() && !s.field(0).isNull() ? s.field(0).asCurrency() : Currency();
        s.close();
        return c;
    }
    return PrecioProveedor(articuloId, proveedorId, monedaId);
}

fb::Decimal CmpDocumentos::CalDesc(int proveedorId, int articuloId, const fb::Decimal& cantidad) {
    fb::Statement& s =
        lectura(QStringLiteral("SELECT * FROM GET_DSCTO_ART_CM(:p, :a, CURRENT_DATE, :u)"));
    s.setParam(QStringLiteral("p"), qint64(proveedorId));
    s.setParam(QStringLiteral("a"), qint64(articuloId));
    s.setParam(QStringLiteral("u"), cantidad);
    s.exec();
    fb::Decimal d{0, cmp::EscalaPorcentaje};
    if (s.next() && !s.field(0).isNull()) d = cmp::AEscala(s.field(0).asDecimal(), cmp::EscalaPorcentaje);
    s.close();
    return d;
}

void CmpDocumentos::CambioCostos(DocumentoCompra& d, int monedaId) {
    if (monedaId <= 0) return;
    fb::Statement& s = lectura(QStringLiteral("SELECT * FROM CONVIERTE_PRECIO_UNIT(:precio, "
                                              ":origen, CURRENT_DATE, :destino, 'S')"));
    for (LineaCompra& l : d.lineas) {
        if (!l.esLinea()) continue;
        s.setParam(QStringLiteral("precio"), l.precio);
        s.setParam(QStringLiteral("origen"), qint64(l.monedaId));
        s.setParam(QStringLiteral("destino"), qint64(monedaId));
        s.exec();
        if (s.next() && !s.field(0).isNull()) l.precio = s.field(0).asCurrency();
        s.close();
        l.costoInicial = l.precio;
        l.monedaId = monedaId;
        l.Calcula();
    }
    d.monedaId = monedaId;
}

cmp::Variacion CmpDocumentos::RevisaPrecio(LineaCompra& l, Currency nuevo, int proveedorId, int monedaId) {
    const bool activa = registroErp(QStringLiteral("RECHAZAR_VAR_COSTO")) == QLatin1String("S");
    fb::Decimal t{0, 0};
    if (activa) {
        if (const auto v = fb::Decimal::fromString(registroErp(QStringLiteral("PCTJE_VAR_COSTO")))) t = *v;
    }
    if (l.costoInicial == Currency()) l.costoInicial = PrecioProveedor(l.articuloId, proveedorId, monedaId);
    cmp::Variacion v = cmp::RevisaVariacion(nuevo, l.costoInicial, t);
    if (!activa) {
        v.fuera = false;
        v.pregunta.clear();
    }
    return v;
}
