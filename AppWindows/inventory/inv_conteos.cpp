/*
 * Lists, loads and stores physical inventory counts kept in Firebird tables beside the ERP's own.
 * A count's status is worked out in SQL from its header and its ERP document, and that letter
 * decides which lines are shown and which changes are refused. Loading leaves a snapshot of line
 * keys and quantities in the count, which ActualizarInventario compares with the stored rows
 * before replacing them. Changes to an existing count begin with a header update that matches
 * while it is pending and so holds its row until the transaction ends. Subida works inside its
 * caller's transaction and reports refusals by throwing.
 */
#include "inv_conteos.h"
#include "inv_existencia.h"

#include "base/avisos.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/folios.h"
#include "base/registro.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString TituloAvisoCorto = QStringLiteral("Aviso");
const QString TituloError = QStringLiteral("Error");

// Derived status of a count (alias i) with its ERP document (alias d, left-joined): cancelled here,
// pending without a document (also when the document was deleted in the ERP), cancelled or applied
// in the ERP, else the stored letter.
const char* const kLetraDerivada =
    "case when coalesce(i.estatus, '') = 'C' then 'C' "
    "when d.docto_invfis_id is null then 'P' "
    "when d.cancelado = 'S' then 'C' "
    "when d.aplicado = 'S' then 'A' "
    "else i.estatus end";

// The same status still "P", as a condition on the header row alone (alias i).
const char* const kSigPendiente =
    " coalesce(i.estatus, '') <> 'C' and (i.docto_invfis_id is null or not exists "
    "(select 1 from doctos_invfis d where d.docto_invfis_id = i.docto_invfis_id))";

// Cuts the milliseconds off, so 10:15:30.750 becomes 10:15:30. An invalid value passes through
// unchanged, which lets callers test validity before or after.
QDateTime aSegundos(const QDateTime& t) {
    if (!t.isValid()) return t;
    QDateTime r = t;
    r.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return r;
}

// An invalid moment is bound as the empty alternative of the parameter value instead of as a
// made-up date; a line read without a capture time can thus be written back without one.
fb::ParamValue fechaHoraOpcional(const QDateTime& t) {
    if (!t.isValid()) return std::monostate{};
    return aSegundos(t);
}

fb::ParamValue fechaOpcional(const QDate& d) {
    if (!d.isValid()) return std::monostate{};
    return d;
}

ResultadoConteo aviso(const QString& titulo, const QString& texto) {
    return ResultadoAviso<ResultadoConteo>(texto, titulo);
}

// The table "propios" gives a caller's own text for particular database error codes;
// GuardarInventario uses it to explain a repeated folio.
ResultadoConteo fallo(const std::exception& e, const QHash<qint64, QString>& propios = {}) {
    return ResultadoFallo<ResultadoConteo>(e, propios);
}

// A database error carries its own text; any other exception has just what(), read here as UTF-8.
// The parameter must stay a reference, since dynamic_cast needs the original object and not a
// sliced copy.
QString textoDe(const std::exception& e) {
    if (const auto* db = dynamic_cast<const fb::Error*>(&e)) return db->text();
    return QString::fromUtf8(e.what());
}

// Cancela and Elimina answer just the id, so the folio stays empty for them; the two saves pass it
// for the window to show.
ResultadoConteo exito(qint64 id, const QString& folio = QString()) {
    ResultadoConteo r;
    r.ok = true;
    r.id = id;
    r.folio = folio;
    return r;
}

} // namespace

// The fragments have their aliases built in: a query that borrows LetraDerivada must name the
// count header i and left-join its ERP document as d. SigPendiente needs i alone, because it looks
// the document up in its own subquery, and it begins with a space so that it can follow "and"
// directly.
const char* const sql_conteo::LetraDerivada = kLetraDerivada;
const char* const sql_conteo::SigPendiente = kSigPendiente;

const QString ServicioConteos::TextoEliminadoMientras = QString::fromUtf8(
    "El inventario ya no existe: otro usuario lo eliminó. Vuelva a cargar la lista de inventarios.");
// Besides the refusal of a rewrite, ReemplazaFolio throws this text when a count stops being
// pending between its read and its lock.
const QString ServicioConteos::TextoEnviadoMientras = QString::fromUtf8(
    "Otro usuario envió el inventario mientras se modificaba. Vuelva a cargarlo desde la lista de "
    "inventarios.");
// Answered when the stored lines differ from the loaded ones, and also when a conditional update
// missed the row although the letter then reads pending.
const QString ServicioConteos::TextoModificadoMientras = QString::fromUtf8(
    "Otro usuario cambió el inventario mientras se modificaba. Vuelva a cargarlo desde la lista de "
    "inventarios.");
const QString ServicioConteos::TextoSinAlmacen = QString::fromUtf8("Debe seleccionar un almacén");

// A letter outside the four known ones is returned as it is, so an unexpected status stays visible
// in the list instead of turning blank.
QString TextoEstatusConteo(const QString& letra) {
    if (letra == estatus_conteo::Pendiente) return QStringLiteral("Pendiente");
    if (letra == estatus_conteo::Enviado) return QStringLiteral("Enviado");
    if (letra == estatus_conteo::Cancelado) return QStringLiteral("Cancelado");
    if (letra == estatus_conteo::Aplicado) return QStringLiteral("Aplicado");
    return letra;
}

// Turns a period choice into a first and last day, both included because the list query uses
// "between". Codes 2 and 4 hand over the user's dates unchecked: a first day after the last one
// simply matches no count.
std::optional<std::pair<QDate, QDate>> LimitesPeriodo(const PeriodoConteos& p, const QDate& hoy) {
    switch (p.codigo) {
    case 1:
        // A month counts as 30 days, so 3 months reach back 90 days and not to the same day of an
        // earlier month. The LL literal makes the product 64 bits wide before addDays receives it.
        return std::make_pair(hoy.addDays(-30LL * p.meses), hoy);
    case 2:
        return std::make_pair(p.fecha1, p.fecha2);
    case 3:
        return std::make_pair(hoy.addDays(-qint64(p.dias)), hoy);
    case 4:
        return std::make_pair(p.captura1, p.captura2);
    case 5:
        return std::make_pair(hoy, hoy);
    // No limits at all, which differs from an empty range: a filter without a period adds no date
    // condition to the query.
    default:
        return std::nullopt;
    }
}

ServicioConteos::ServicioConteos(Conexiones& c, AlmacenRegistro& registro, const QString& usuario)
    : m_c(c), m_reg(registro), m_usuario(usuario) {}

AjustesConteo ServicioConteos::LeeAjustes() {
    AjustesConteo a;
    a.ordenarAlf = ajustes::LeeSiNo(m_reg, ajustes::OrdenarArticulosAlf);
    a.noArtSinExistencia = ajustes::LeeSiNo(m_reg, ajustes::NoArtSinExistencia);
    a.usarSucursales = ajustes::LeeSiNo(m_reg, ajustes::UsarSucursales);
    a.sucursal = ajustes::LeeEntero(m_reg, ajustes::Sucursal);
    return a;
}

// ---- The list ----

QList<FilaConteo> ServicioConteos::consulta(const FiltroConteos& f, std::optional<qint64> id) {
    // A count without branch (0 or null: every count of a company without branches) is listed with
    // an empty branch; one whose branch the ERP does not know is not listed.
    QString sql = QStringLiteral(
                      "select * from (select i.kvo_in_id, i.folio, i.almacen_id, a.nombre as almacen, "
                      "i.fecha_creacion, i.vacio, i.u_captura, i.descripcion, i.docto_invfis_id, "
                      "d.folio as folio_microsip, d.cancelado, i.fecha, i.escritorio, ") +
                  QLatin1String(kLetraDerivada) +
                  QStringLiteral(
                      " as letra, coalesce(i.sucursal, 0) as sucursal_id, s.nombre as sucursal "
                      "from kvo_inventario_fisico i "
                      "join almacenes a on a.almacen_id = i.almacen_id "
                      "left join sucursales s on s.sucursal_id = i.sucursal "
                      "left join doctos_invfis d on d.docto_invfis_id = i.docto_invfis_id "
                      "where i.kvo_in_id > 0 and (coalesce(i.sucursal, 0) = 0 or s.sucursal_id is not null)) x "
                      "where 1 = 1");
    // The conditions apply to the wrapped select x, so they can name computed columns such as
    // letra. Each condition added here has a setParam under the same test further down; the two
    // lists must change together, or a parameter is bound that the statement lacks, or the
    // reverse. A count with a null fecha drops out as soon as a period is given.
    if (f.periodo) sql += QStringLiteral(" and x.fecha between :desde and :hasta");
    // This filters on the derived letter, not on the stored column: a count whose uncancelled ERP
    // document has been applied is found under "A" even if its own row still holds another letter.
    if (!f.estatus.isEmpty()) sql += QStringLiteral(" and x.letra = :letra");
    if (f.almacenId) sql += QStringLiteral(" and x.almacen_id = :almacen");
    if (id) sql += QStringLiteral(" and x.kvo_in_id = :id");
    // The key breaks ties between counts of the same day, so reloading the list does not shuffle
    // them.
    sql += QStringLiteral(" order by x.fecha, x.kvo_in_id");

    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setTrimChar(true);
    q.setSql(sql);
    if (f.periodo) {
        q.setParam(QStringLiteral("desde"), f.periodo->first);
        q.setParam(QStringLiteral("hasta"), f.periodo->second);
    }
    if (!f.estatus.isEmpty()) q.setParam(QStringLiteral("letra"), f.estatus);
    if (f.almacenId) q.setParam(QStringLiteral("almacen"), qint64(*f.almacenId));
    if (id) q.setParam(QStringLiteral("id"), *id);
    q.exec();
    QList<FilaConteo> filas;
    while (q.next()) {
        FilaConteo r;
        r.id = q.field(QStringLiteral("KVO_IN_ID")).asInt64();
        r.folioCompleto = q.field(QStringLiteral("FOLIO")).asString();
        r.folio = FolioCorto(r.folioCompleto);
        r.letra = q.field(QStringLiteral("LETRA")).asString();
        // Kept apart from the letter because "C" has two origins: the count was cancelled here, or
        // its ERP document was cancelled. The letter alone cannot tell them apart.
        r.doctoCancelado = q.field(QStringLiteral("CANCELADO")).asString() == QLatin1String("S");
        r.estatus = r.doctoCancelado ? TextoEstatusConteo(estatus_conteo::Cancelado) : TextoEstatusConteo(r.letra);
        r.almacenId = q.field(QStringLiteral("ALMACEN_ID")).asInt();
        r.almacen = q.field(QStringLiteral("ALMACEN")).asString();
        r.fecha = q.field(QStringLiteral("FECHA_CREACION")).asDateTime();
        r.fechaConteo = q.field(QStringLiteral("FECHA")).asDate();
        r.vacio = q.field(QStringLiteral("VACIO")).asString();
        r.usuario = q.field(QStringLiteral("U_CAPTURA")).asString();
        r.descripcion = q.field(QStringLiteral("DESCRIPCION")).asString();
        // The id comes from the count's own row, so it stays set after the ERP has deleted the
        // document; the letter is then "P" unless the count was cancelled here. A null leaves
        // idMicrosip unset, which Carga tests when it chooses the source of the lines.
        const fb::Field docto = q.field(QStringLiteral("DOCTO_INVFIS_ID"));
        if (!docto.isNull()) r.idMicrosip = docto.asInt64();
        r.folioMicrosip = FolioCorto(q.field(QStringLiteral("FOLIO_MICROSIP")).asString());
        r.sucursalId = q.field(QStringLiteral("SUCURSAL_ID")).asInt();
        r.sucursal = q.field(QStringLiteral("SUCURSAL")).asString();
        r.escritorio = q.field(QStringLiteral("ESCRITORIO")).asString() == QLatin1String("S");
        filas << r;
    }
    q.close();
    return filas;
}

QList<FilaConteo> ServicioConteos::Lista(const FiltroConteos& f) {
    return consulta(f, std::nullopt);
}

// Goes through the list's query with an empty filter, so a single count follows the same rules:
// one whose warehouse or branch the ERP does not know answers nullopt, just like one that does not
// exist.
std::optional<FilaConteo> ServicioConteos::Fila(qint64 id) {
    const QList<FilaConteo> filas = consulta({}, id);
    if (filas.isEmpty()) return std::nullopt;
    return filas.first();
}

// ---- Loading ----

LineasVistas VistasDe(const QList<LineaConteo>& lineas) {
    LineasVistas v;
    // Lines without a key above 0 have not been stored yet. They must stay out of the snapshot,
    // since it is compared with rows read from the database, and an unsaved line would make that
    // comparison fail.
    for (const LineaConteo& l : lineas)
        if (l.id > 0) v << LineaVista{l.id, l.cantidad};
    return v;
}

// Takes both lists by value so that it can sort its own copies. The order must not matter: a count
// may have been loaded by article name while Guardadas reads without any order. Keys 7, 5 loaded
// and 5, 7 stored are thus the same lines, while an added or deleted row makes the lists differ.
bool MismasLineas(LineasVistas a, LineasVistas b) {
    const auto porId = [](const LineaVista& x, const LineaVista& y) { return x.id < y.id; };
    std::sort(a.begin(), a.end(), porId);
    std::sort(b.begin(), b.end(), porId);
    return a == b;
}

// Reads by position, so the two selects that feed it must keep the same first seven columns in the
// same order. Columns 7 to 9 exist just in the select of lineasPropias; asking for them on ERP
// lines would go past the end of the row.
LineaConteo LineaConteoLeida(const fb::Statement& q, bool conCaptura) {
    LineaConteo l;
    l.id = q.field(0).asInt64();
    l.idInventario = q.field(1).asInt64();
    l.articuloId = q.field(2).asInt();
    l.clave = q.field(3).asString();
    l.nombre = q.field(4).asString();
    l.unidad = q.field(5).asString();
    l.cantidad = q.field(6).asDouble();
    if (conCaptura) {
        l.fechaHora = q.field(7).asDateTime();
        l.folio = q.field(8).asString();
        l.usuario = q.field(9).asString();
    }
    return l;
}

QList<LineaConteo> ServicioConteos::lineasPropias(qint64 id, bool ordenarAlf, bool conExistenciaEnvio) {
    // left join: a line whose article the ERP no longer has is still shown, so a rewrite keeps it
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setTrimChar(true);
    // The stored existence is the eleventh column, behind those LineaConteoLeida knows. In
    // alphabetical order the line key follows the name, so several captures of one article keep
    // the order in which their keys run.
    q.setSql(QStringLiteral("select d.kvo_ind_id, d.kvo_in_id, d.articulo_id, d.articulo_clave, a.nombre, "
                            "a.unidad_venta, d.cantidad, d.f_captura, d.folio, d.u_captura, d.existencia "
                            "from kvo_inventario_fisico_det d left join articulos a on a.articulo_id = d.articulo_id "
                            "where d.kvo_in_id = :id order by ") +
             (ordenarAlf ? QStringLiteral("a.nombre, d.kvo_ind_id") : QStringLiteral("d.kvo_ind_id")));
    q.setParam(QStringLiteral("id"), id);
    q.exec();
    QList<LineaConteo> lineas;
    while (q.next()) {
        LineaConteo l = LineaConteoLeida(q, true);
        // A null column leaves existenciaEnvio as the new line has it, so that a missing figure is
        // not read as a quantity.
        if (conExistenciaEnvio && !q.field(10).isNull()) l.existenciaEnvio = q.field(10).asDouble();
        lineas << l;
    }
    q.close();
    return lineas;
}

// The columns line up with those of lineasPropias, but the values are the ERP's: in these lines id
// is the key of the document's detail row and idInventario the document's key. They must not be
// used against the count's own detail table.
QList<LineaConteo> ServicioConteos::lineasErp(qint64 idDocto, bool ordenarAlf) {
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("select d.docto_invfis_det_id, d.docto_invfis_id, d.articulo_id, d.clave_articulo, "
                            "a.nombre, a.unidad_venta, d.unidades "
                            "from doctos_invfis_det d left join articulos a on a.articulo_id = d.articulo_id "
                            "where d.docto_invfis_id = :id order by ") +
             (ordenarAlf ? QStringLiteral("a.nombre, d.docto_invfis_det_id")
                         : QStringLiteral("d.docto_invfis_det_id")));
    q.setParam(QStringLiteral("id"), idDocto);
    q.exec();
    QList<LineaConteo> lineas;
    while (q.next()) {
        lineas << LineaConteoLeida(q, false);
    }
    q.close();
    return lineas;
}

// Fills in the stock as of now, not as of the capture. A database error is not caught here and
// ends the load.
void ServicioConteos::llenaExistencias(QList<LineaConteo>& lineas, int almacenId) {
    QHash<int, double> vistas; // an article captured many times is asked once
    for (LineaConteo& l : lineas) {
        const auto it = vistas.constFind(l.articuloId);
        // Lines of articles 12, 12 and 15 cost two stock queries instead of three. The table lives
        // for one call, so the next load asks again.
        if (it != vistas.constEnd()) {
            l.existencia = *it;
            continue;
        }
        l.existencia = Existencia(l.articuloId, almacenId);
        vistas.insert(l.articuloId, l.existencia);
    }
}

// Copies the header from the list row, then chooses the lines: the count's own while it is pending
// or has no document id, otherwise those of the ERP document. The row is taken as given and not
// read again, so an old row gives an old header; the save finds out through its own checks.
Conteo ServicioConteos::Carga(const FilaConteo& fila, bool ordenarAlf) {
    Conteo c;
    c.id = fila.id;
    c.folio = fila.folioCompleto;
    c.letra = fila.letra;
    c.estatus = fila.estatus;
    c.almacenId = fila.almacenId;
    c.sucursalId = fila.sucursalId;
    c.descripcion = fila.descripcion;
    // the date field shows the creation date; a count without one (an upload may lack it) shows its own
    c.fecha = fila.fecha.isValid() ? fila.fecha.date() : fila.fechaConteo;
    c.fechaCreacion = fila.fecha;
    c.idMicrosip = fila.idMicrosip;
    c.escritorio = fila.letra == estatus_conteo::Pendiente && fila.escritorio;

    // The pending letter is tested as well as the id, because idMicrosip may still name a document
    // that the ERP has deleted. Going by the id alone would then show an empty count.
    if (fila.letra == estatus_conteo::Pendiente || !fila.idMicrosip) {
        c.lineas = lineasPropias(fila.id, ordenarAlf, false);
    } else {
        c.lineas = lineasErp(*fila.idMicrosip, ordenarAlf);
        c.lineasDelErp = true;
        // a count cancelled here may have no ERP document lines: its own are shown
        if (c.lineas.isEmpty() && fila.letra != estatus_conteo::Enviado && fila.letra != estatus_conteo::Aplicado) {
            // Falling back also clears lineasDelErp, so that the flag keeps telling where the
            // shown lines came from. A sent or applied count with an empty document does not come
            // here: it stays empty with the flag set.
            c.lineas = lineasPropias(fila.id, ordenarAlf, false);
            c.lineasDelErp = false;
        }
    }
    llenaExistencias(c.lineas, c.almacenId);
    // The snapshot is taken before the user can edit anything. The window has to hand it back
    // unchanged with the save, where it stands for the rows the user has seen.
    c.cargadas = VistasDe(c.lineas);
    return c;
}

// Reads the header row again before loading, so the letter and the document id are current;
// nullopt means that the list would not show the count.
std::optional<Conteo> ServicioConteos::Carga(qint64 id, bool ordenarAlf) {
    const std::optional<FilaConteo> fila = Fila(id);
    if (!fila) return std::nullopt;
    return Carga(*fila, ordenarAlf);
}

// Answers the count's own lines whatever its status, also when Carga shows those of the ERP
// document, and adds the existence recorded with them. The current stock is not filled in.
QList<LineaConteo> ServicioConteos::TomaOriginal(qint64 id, bool ordenarAlf) {
    return lineasPropias(id, ordenarAlf, true);
}

// ---- Capture ----

ClaveCapturada ServicioConteos::BuscaClave(const QString& texto) {
    ClaveCapturada r;
    const QString clave = Trim(texto);
    // Blank input comes back without title or text, so leaving the field empty raises no message,
    // unlike a key that does not exist.
    if (clave.isEmpty()) return r;
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("select articulo_id from claves_articulos where clave_articulo = :clave"));
    ParametroBusqueda(q, QStringLiteral("clave"), clave);
    q.exec();
    if (q.next()) r.articuloId = q.field(0).asInt();
    q.close();
    // An articuloId of 0 stands for "not found". If several rows share the key, the first one read
    // has been taken.
    if (r.articuloId == 0) {
        r.titulo = TituloAviso;
        r.texto = QString::fromUtf8("El artículo con clave: '") + clave + QStringLiteral("' no existe, favor de verificar");
    }
    return r;
}

// A missing stock figure counts as 0. Database errors pass through: ValidaArticulo turns them into
// a refusal, llenaExistencias lets them reach its caller.
double ServicioConteos::Existencia(int articuloId, int almacenId) {
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    return LeeExistencia(q, articuloId, almacenId).value_or(fb::Decimal{}).toDouble();
}

// The first check that fails decides: editing must be on, the article must exist, be storable and
// not be withdrawn, and last comes the stock. Pregunta is not a refusal: the article is already
// filled in, so after a yes the caller can pass it on to NuevaLinea.
ValidacionArticulo ServicioConteos::ValidaArticulo(int articuloId, int almacenId, bool enEdicion,
                                                   bool sinExistenciaPregunta) {
    ValidacionArticulo v;
    auto rechaza = [&v](const QString& texto) {
        v.resultado = ValidacionArticulo::Rechaza;
        v.titulo = TituloAviso;
        v.texto = texto;
        v.flags = mb::IconInformation;
        return v;
    };
    // No article was chosen, so the answer carries no text; this comes before the edit check to
    // keep an empty field from raising that message.
    if (articuloId <= 0) return v;
    if (!enEdicion)
        return rechaza(QString::fromUtf8("No se está modificando el documento, no se permite agregar artículos"));

    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setTrimChar(true);
    // The subselect takes the lowest key row among those whose role name contains the given words,
    // which Firebird's "containing" compares without regard to case. An article without such a key
    // is still read, with a null in that column.
    q.setSql(QStringLiteral(
        "select a.articulo_id, a.nombre, a.es_almacenable, a.estatus, a.unidad_venta, "
        "(select first 1 c.clave_articulo from claves_articulos c "
        "join roles_claves_articulos r on r.rol_clave_art_id = c.rol_clave_art_id "
        "where c.articulo_id = a.articulo_id and r.nombre containing 'Clave principal' "
        "order by c.clave_articulo_id) as clave "
        "from articulos a where a.articulo_id = :id"));
    q.setParam(QStringLiteral("id"), qint64(articuloId));
    q.exec();
    if (!q.next()) {
        q.close();
        return rechaza(QString::fromUtf8("El artículo no existe"));
    }
    v.articulo.id = q.field(0).asInt();
    v.articulo.nombre = q.field(1).asString();
    const QString almacenable = q.field(2).asString();
    const QString estatus = q.field(3).asString();
    v.articulo.unidad = q.field(4).asString();
    v.articulo.clave = q.field(5).asString();
    q.close();
    if (almacenable == QLatin1String("N")) return rechaza(QString::fromUtf8("El artículo no es almacenable."));
    if (estatus == QLatin1String("B")) return rechaza(QString::fromUtf8("El artículo está dado de baja"));

    // Just the stock query is guarded: its error is shown to the user as a refusal with the
    // database's text, while an error in the article query above leaves the method as an
    // exception.
    try {
        v.articulo.existencia = Existencia(articuloId, almacenId);
    } catch (const std::exception& e) {
        return rechaza(textoDe(e));
    }
    // 0.4 on hand counts as none; a negative quantity does not ask
    if (sinExistenciaPregunta && std::trunc(v.articulo.existencia) == 0) {
        // std::trunc cuts towards zero, so 0.9 and -0.4 both lead to the question, while 1.2 and
        // -3 go on to be accepted.
        v.resultado = ValidacionArticulo::Pregunta;
        v.titulo = QStringLiteral("Sin existencia");
        v.texto = QString::fromUtf8("El Artículo no cuenta con existencia. ¿Desea continuar y agregarlo igualmente?");
        // The second button, No, is preselected, so that a stray Enter, for instance from a
        // scanner, does not add the article.
        v.flags = mb::YesNo | mb::IconQuestion | mb::DefButton2;
        return v;
    }
    v.resultado = ValidacionArticulo::Acepta;
    return v;
}

// Builds a line in memory without setting a key; VistasDe and the saves depend on new lines being
// recognisable that way. The article's stock is copied, not asked again.
LineaConteo ServicioConteos::NuevaLinea(const ArticuloConteo& a, double cantidad, const QDateTime& fechaHora) {
    LineaConteo l;
    l.articuloId = a.id;
    l.clave = a.clave;
    l.nombre = a.nombre;
    l.unidad = a.unidad;
    l.cantidad = cantidad;
    l.existencia = a.existencia;
    // The moment is cut to whole seconds here and again when it is stored, so a line shows the
    // same time before and after a save.
    l.fechaHora = aSegundos(fechaHora.isValid() ? fechaHora : QDateTime::currentDateTime());
    return l;
}

// Anything that is not wholly a finite number becomes NaN, which verificaLineas later refuses. "
// 12.5 " gives 12.5, whereas "12,5", an empty text and "inf" give NaN. A negative number is read
// normally here and is stopped by that later check.
double ServicioConteos::LeeCantidad(const QString& texto) {
    bool ok = false;
    const double d = texto.trimmed().toDouble(&ok); // "." as the point, whatever the locale
    if (!ok || !std::isfinite(d)) return std::numeric_limits<double>::quiet_NaN();
    return d;
}

// ---- Saves ----

ResultadoConteo ServicioConteos::verificaLineas(const Conteo& conteo) const {
    bool alguna = false;
    // Runs by index because the answer carries the position of the first bad line in the list as
    // the window holds it, with the rows that have no article counted in.
    for (int i = 0; i < conteo.lineas.size(); ++i) {
        const LineaConteo& l = conteo.lineas[i];
        // Rows without an article are ignored, whatever their quantity. insertaLineas skips the
        // same rows; the two tests must agree, or an unchecked row would be stored.
        if (l.articuloId <= 0) continue;
        alguna = true;
        // 0 is a valid count (articles not counted, lines the ERP left at 0); below 0 or not a number is
        // not, nor TopeCantidad or more (a bar code scanned into the quantity)
        if (!std::isfinite(l.cantidad) || l.cantidad < 0 || l.cantidad >= TopeCantidad) {
            ResultadoConteo r = aviso(TituloAviso, TextoCantidadInvalida + QLatin1Char('\r') +
                                                       QString::fromUtf8("Artículo: ") + l.clave + QLatin1Char(' ') +
                                                       l.nombre);
            r.linea = i;
            return r;
        }
    }
    // A list made up of nothing but rows without an article counts as empty. The check matters
    // most for a rewrite, which would otherwise delete the stored lines and put none in their
    // place.
    if (!alguna) {
        ResultadoConteo r;
        r.titulo = TituloError;
        r.texto = QStringLiteral("Error: ") + QString::fromUtf8("El inventario no tiene artículos");
        r.flags = mb::IconError;
        return r;
    }
    // a count without its warehouse would be stored under warehouse 0 and vanish from the list
    if (conteo.almacenId <= 0) return aviso(TituloAviso, TextoSinAlmacen);
    // Passing the check answers ok with no id or folio; the saves treat it as leave to go on and
    // build their own result.
    ResultadoConteo r;
    r.ok = true;
    return r;
}

LineasVistas ServicioConteos::insertaLineas(qint64 id, const Conteo& conteo, const QString& folio) {
    // each line gets a new key: the window's next save is checked against what is answered
    LineasVistas guardadas;
    fb::Statement q(m_c.fbDatabase, &m_c.fbUpdateTrans);
    // The key is sent as -1 and the real one read back, so the insert counts on the database to
    // assign it. The quantity is read back too: if the column keeps fewer decimals than the
    // double, the snapshot must hold the stored value, or the next comparison would see a change
    // nobody made.
    q.setSql(QStringLiteral(
        "insert into kvo_inventario_fisico_det (kvo_ind_id, kvo_in_id, articulo_id, f_captura, u_captura, fecha, "
        "articulo_clave, almacen_id, folio, cantidad) "
        "values (-1, :id, :articulo, :captura, :usuario, :fecha, :clave, :almacen, :folio, :cantidad) "
        "returning kvo_ind_id, cantidad"));
    q.prepare();
    // These four values are the same for the whole count and are bound once; the loop relies on
    // them staying bound from one execution to the next and sets just what differs by line.
    q.setParam(QStringLiteral("id"), id);
    q.setParam(QStringLiteral("usuario"), m_usuario);
    q.setParam(QStringLiteral("almacen"), qint64(conteo.almacenId));
    q.setParam(QStringLiteral("folio"), folio);
    for (const LineaConteo& l : conteo.lineas) {
        if (l.articuloId <= 0) continue;
        q.setParam(QStringLiteral("articulo"), qint64(l.articuloId));
        q.setParam(QStringLiteral("captura"), fechaHoraOpcional(l.fechaHora));
        // The day is derived from the capture moment, so both columns agree; a line without a
        // moment stores neither.
        q.setParam(QStringLiteral("fecha"), fechaOpcional(l.fechaHora.date()));
        q.setParam(QStringLiteral("clave"), l.clave);
        q.setParam(QStringLiteral("cantidad"), l.cantidad);
        q.exec();
        if (q.next()) guardadas << LineaVista{q.field(0).asInt64(), q.field(1).asDouble()};
        q.close();
    }
    return guardadas;
}

// Reads through the transaction it is given, so that ActualizarInventario looks at the rows under
// its own header lock and not through the view transaction. Lines of several counts are gathered
// in one list, in no fixed order.
LineasVistas ServicioConteos::Guardadas(fb::Transaction& tr, const QList<qint64>& ids) {
    LineasVistas v;
    fb::Statement q(m_c.fbDatabase, &tr);
    q.setSql(
        QStringLiteral("select kvo_ind_id, cantidad from kvo_inventario_fisico_det where kvo_in_id = :id"));
    for (const qint64 id : ids) {
        q.setParam(QStringLiteral("id"), id);
        q.exec();
        while (q.next())
            v << LineaVista{q.field(0).asInt64(), q.field(1).asDouble()};
        q.close();
    }
    return v;
}

// Stores a new count in one transaction: header, lines, then the advanced folio setting. The lines
// are checked before the transaction starts, so a refused count never takes a lock. On failure
// nothing remains and the setting still holds the same folio.
ResultadoConteo ServicioConteos::GuardarInventario(const Conteo& conteo) {
    ResultadoConteo r = verificaLineas(conteo);
    if (!r) return r;
    // the setting is read before the first write; it advances inside the count's transaction
    QString folio;
    try {
        folio = ajustes::Lee(m_reg, ajustes::FolioInventario);
    } catch (const std::exception& e) {
        return fallo(e);
    }
    try {
        AccionEscritura accion(m_c);
        try {
            fb::Statement q(m_c.fbDatabase, &m_c.fbUpdateTrans);
            // The row starts as pending and with escritorio "S". InsertaEncabezado leaves that
            // column out, which is what separates a count made at the desktop from an uploaded
            // one.
            q.setSql(QStringLiteral(
                "insert into kvo_inventario_fisico (kvo_in_id, folio, almacen_id, fecha_creacion, vacio, u_captura, "
                "estatus, fecha, descripcion, fecha_envio, escritorio, sucursal) "
                "values (-1, :folio, :almacen, :creacion, 'N', :usuario, 'P', :fecha, :descripcion, "
                "current_timestamp, 'S', :sucursal) returning kvo_in_id"));
            q.setParam(QStringLiteral("folio"), folio);
            q.setParam(QStringLiteral("almacen"), qint64(conteo.almacenId));
            // A creation moment already in the count is kept; the current time is a fallback.
            q.setParam(QStringLiteral("creacion"),
                       conteo.fechaCreacion.isValid() ? conteo.fechaCreacion : QDateTime::currentDateTime());
            q.setParam(QStringLiteral("usuario"), m_usuario);
            q.setParam(QStringLiteral("fecha"), fechaOpcional(conteo.fecha));
            q.setParam(QStringLiteral("descripcion"), conteo.descripcion);
            q.setParam(QStringLiteral("sucursal"), qint64(conteo.sucursalId));
            q.exec();
            q.next();
            const qint64 id = q.field(0).asInt64();
            q.close();

            const LineasVistas guardadas = insertaLineas(id, conteo, folio);
            // Advancing the folio in the same transaction ties it to the count: a rollback undoes
            // both, so no number is skipped by a failed save and none is used without being
            // advanced.
            ajustes::Guarda(m_reg, m_c.fbUpdateTrans, ajustes::FolioInventario, IncrementaFolio(folio, LargoFolio));
            accion.commit();
            ResultadoConteo r = exito(id, folio);
            // The window needs these new keys as its next snapshot. With the old one, its own
            // following save would look like another user's change and be refused.
            r.guardadas = guardadas;
            return r;
        } catch (const std::exception& e) {
            accion.rollback();
            // Two windows may read the same folio before either of them stores it. The unique key
            // then stops the later one, and this text replaces the database's message for that
            // case.
            return fallo(e, {{fb::gds::unique_key_violation, QStringLiteral("Ya existe un documento con el mismo folio.")}});
        }
    } catch (const std::exception& e) { // the transaction could not start
        return fallo(e);
    }
}

// Works the status out inside the caller's transaction. nullopt means that the count's row is
// gone, which callers must keep apart from a letter; the left join makes sure that a count without
// a document still answers.
std::optional<QString> ServicioConteos::LetraActual(fb::Transaction& tr, qint64 id) {
    fb::Statement q(m_c.fbDatabase, &tr);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("select ") + QLatin1String(kLetraDerivada) +
             QStringLiteral(" from kvo_inventario_fisico i "
                            "left join doctos_invfis d on d.docto_invfis_id = i.docto_invfis_id "
                            "where i.kvo_in_id = :id"));
    q.setParam(QStringLiteral("id"), id);
    q.exec();
    std::optional<QString> letra;
    if (q.next()) letra = q.field(0).asString();
    q.close();
    return letra;
}

// Explains why a conditional update touched no row, so it is called after that failure and not as
// a check beforehand. A letter that is neither pending, cancelled nor applied falls to the "sent"
// text at the end of its case.
ResultadoConteo ServicioConteos::rechazoPorEstatus(Accion a, const std::optional<QString>& letra) const {
    if (!letra) return aviso(a == Accion::Reescribe ? TituloAviso : TituloAvisoCorto, TextoEliminadoMientras);
    const bool cancelado = *letra == estatus_conteo::Cancelado;
    const bool aplicado = *letra == estatus_conteo::Aplicado;
    const bool pendiente = *letra == estatus_conteo::Pendiente;
    switch (a) {
    case Accion::Reescribe:
        if (cancelado) return aviso(TituloAviso, QStringLiteral("No es posible guardar un inventario cancelado"));
        if (aplicado) return aviso(TituloAviso, QStringLiteral("No es posible guardar un inventario aplicado"));
        return aviso(TituloAviso, pendiente ? TextoModificadoMientras : TextoEnviadoMientras);
    case Accion::Cancela:
        // A letter that reads pending does not mean that the action may go ahead: the update has
        // already missed the row, so something changed in between and the user is asked to reload.
        if (pendiente) return aviso(TituloAvisoCorto, TextoModificadoMientras);
        if (cancelado) return aviso(TituloAvisoCorto, QString::fromUtf8("El documento ya está cancelado."));
        if (aplicado) return aviso(TituloAvisoCorto, QStringLiteral("El documento ya fue aplicado."));
        return aviso(TituloAvisoCorto, QStringLiteral("El documento ya fue enviado."));
    case Accion::Elimina:
        if (pendiente) return aviso(TituloAvisoCorto, TextoModificadoMientras);
        if (cancelado)
            return aviso(TituloAvisoCorto, QString::fromUtf8("El documento está cancelado, No se puede eliminar."));
        if (aplicado) return aviso(TituloAvisoCorto, QStringLiteral("El documento fue aplicado, No se puede eliminar."));
        return aviso(TituloAvisoCorto, QStringLiteral("El documento fue enviado, No se puede eliminar."));
    }
    // The three cases above all return; this answer serves a value outside them and gives the
    // function a result on every path.
    return aviso(TituloAviso, TextoModificadoMientras);
}

// Rewrites a pending count in a fixed order: lock the header, read its folio, compare the stored
// lines with the snapshot, delete them, insert the new ones, commit. The comparison has to come
// after the lock and before the delete, otherwise another user's lines could arrive unseen and be
// lost.
ResultadoConteo ServicioConteos::ActualizarInventario(const Conteo& conteo) {
    ResultadoConteo r = verificaLineas(conteo);
    if (!r) return r;
    try {
        AccionEscritura accion(m_c);
        try {
            // the header first, only while the count is still pending: its row lock then keeps a
            // concurrent cancel, delete or send out until this commit
            fb::Statement q(m_c.fbDatabase, &m_c.fbUpdateTrans);
            q.setSql(QStringLiteral("update kvo_inventario_fisico i set u_modificacion = :usuario, "
                                    "f_modificacion = current_timestamp, descripcion = :descripcion, fecha = :fecha, "
                                    "almacen_id = :almacen, sucursal = :sucursal where i.kvo_in_id = :id and") +
                     QLatin1String(kSigPendiente));
            q.setParam(QStringLiteral("usuario"), m_usuario);
            q.setParam(QStringLiteral("descripcion"), conteo.descripcion);
            q.setParam(QStringLiteral("fecha"), fechaOpcional(conteo.fecha));
            q.setParam(QStringLiteral("almacen"), qint64(conteo.almacenId));
            q.setParam(QStringLiteral("sucursal"), qint64(conteo.sucursalId));
            q.setParam(QStringLiteral("id"), conteo.id);
            q.exec();
            if (q.rowsAffected() != 1) {
                // The letter is read before the rollback because LetraActual uses this same
                // transaction. The refusal is built first and returned once the transaction has
                // been given up.
                const ResultadoConteo rechazo =
                    rechazoPorEstatus(Accion::Reescribe, LetraActual(m_c.fbUpdateTrans, conteo.id));
                accion.rollback();
                return rechazo;
            }
            // the lines carry the header's folio, so a later upload of that folio finds them
            q.setSql(QStringLiteral("select folio from kvo_inventario_fisico where kvo_in_id = :id"));
            q.setTrimChar(true);
            q.setParam(QStringLiteral("id"), conteo.id);
            q.exec();
            q.next();
            const QString folio = q.field(0).asString();
            q.close();

            // under the header's lock: lines an upload or another user stored since this window
            // loaded the count would be lost with the delete below
            if (!MismasLineas(Guardadas(m_c.fbUpdateTrans, {conteo.id}), conteo.cargadas)) {
                accion.rollback();
                return aviso(TituloAviso, TextoModificadoMientras);
            }
            // All lines are replaced instead of being matched one by one, so even an untouched
            // line gets a new key: lines loaded as 5 and 7 may come back as 11 and 12. A second
            // window still holding 5 and 7 is therefore refused when it saves.
            q.setSql(QStringLiteral("delete from kvo_inventario_fisico_det where kvo_in_id = :id"));
            q.setParam(QStringLiteral("id"), conteo.id);
            q.exec();
            const LineasVistas guardadas = insertaLineas(conteo.id, conteo, folio);
            accion.commit();
            ResultadoConteo r = exito(conteo.id, folio);
            r.guardadas = guardadas;
            return r;
        } catch (const std::exception& e) {
            accion.rollback();
            return fallo(e);
        }
    } catch (const std::exception& e) {
        return fallo(e);
    }
}

// Marks the header and leaves the lines where they are, so a cancelled count can still be opened
// and read. The pending test is part of the update itself, which leaves no gap between checking
// and cancelling.
ResultadoConteo ServicioConteos::Cancela(qint64 id) {
    auto falla = [](const std::exception& e) {
        return aviso(TituloAviso, QStringLiteral("No se pudo cancelar el inventario correctamente ") + textoDe(e));
    };
    try {
        AccionEscritura accion(m_c);
        try {
            QDateTime ahora = QDateTime::currentDateTime();
            // The two-argument QTime sets seconds and milliseconds to zero, so a cancel at
            // 10:15:42 is stored as 10:15:00.
            ahora.setTime(QTime(ahora.time().hour(), ahora.time().minute()));
            fb::Statement q(m_c.fbDatabase, &m_c.fbUpdateTrans);
            q.setSql(QStringLiteral("update kvo_inventario_fisico i set u_cancela = :usuario, f_cancela = :ahora, "
                                    "estatus = 'C' where i.kvo_in_id = :id and") +
                     QLatin1String(kSigPendiente));
            q.setParam(QStringLiteral("usuario"), m_usuario);
            q.setParam(QStringLiteral("ahora"), ahora);
            q.setParam(QStringLiteral("id"), id);
            q.exec();
            if (q.rowsAffected() != 1) {
                const ResultadoConteo rechazo =
                    rechazoPorEstatus(Accion::Cancela, LetraActual(m_c.fbUpdateTrans, id));
                accion.rollback();
                return rechazo;
            }
            accion.commit();
            return exito(id);
        } catch (const std::exception& e) {
            accion.rollback();
            return falla(e);
        }
    } catch (const std::exception& e) {
        return falla(e);
    }
}

ResultadoConteo ServicioConteos::Elimina(qint64 id) {
    try {
        AccionEscritura accion(m_c);
        try {
            // lock the header while it is pending before anything goes
            fb::Statement q(m_c.fbDatabase, &m_c.fbUpdateTrans);
            // Assigning the column to itself changes no data, but it locks the row and its
            // affected count tells whether the count was still pending. Zero rows means that it is
            // gone or has moved on.
            q.setSql(QStringLiteral("update kvo_inventario_fisico i set estatus = estatus where i.kvo_in_id = :id and") +
                     QLatin1String(kSigPendiente));
            q.setParam(QStringLiteral("id"), id);
            q.exec();
            if (q.rowsAffected() != 1) {
                const ResultadoConteo rechazo =
                    rechazoPorEstatus(Accion::Elimina, LetraActual(m_c.fbUpdateTrans, id));
                accion.rollback();
                return rechazo;
            }
            // The lines go before their header, so that no line refers to a missing count at any
            // point; a failure in either delete rolls both back.
            q.setSql(QStringLiteral("delete from kvo_inventario_fisico_det where kvo_in_id = :id"));
            q.setParam(QStringLiteral("id"), id);
            q.exec();
            q.setSql(QStringLiteral("delete from kvo_inventario_fisico where kvo_in_id = :id"));
            q.setParam(QStringLiteral("id"), id);
            q.exec();
            accion.commit();
            return exito(id);
        } catch (const std::exception& e) {
            accion.rollback();
            return fallo(e);
        }
    } catch (const std::exception& e) {
        return fallo(e);
    }
}

// ---- Articles not counted ----

QList<LineaConteo> ServicioConteos::NoContados(const FiltroNoContados& f, int almacenId,
                                               const QList<LineaConteo>& lineas, bool sinExistencia) {
    // Proposes a line with quantity 0 for each article that could have been counted but was not:
    // in one of the four listed states, storable, with es_juego "N" and with a main key. The
    // candidates are read in full first, then the stock is asked article by article. Nothing is
    // stored; the lines are just answered.
    QString sql = QStringLiteral(
        "select a.articulo_id, a.nombre, a.unidad_venta, "
        "(select first 1 c.clave_articulo from claves_articulos c "
        "join roles_claves_articulos r on r.rol_clave_art_id = c.rol_clave_art_id "
        "where c.articulo_id = a.articulo_id and r.es_ppal = 'S' order by c.clave_articulo_id) as clave "
        "from articulos a "
        "where a.estatus in ('A', 'C', 'V', 'S') and a.es_almacenable = 'S' and a.es_juego = 'N' "
        "and exists (select 1 from claves_articulos c "
        "join roles_claves_articulos r on r.rol_clave_art_id = c.rol_clave_art_id "
        "where c.articulo_id = a.articulo_id and r.es_ppal = 'S')");
    // conditions through EXISTS: an article with two values of a classifier comes once
    switch (f.tipo) {
    case FiltroNoContados::Linea:
        sql += QStringLiteral(" and a.linea_articulo_id = :id");
        break;
    case FiltroNoContados::Grupo:
        // An article has no group of its own: the group is reached through the article's line.
        sql += QStringLiteral(" and exists (select 1 from lineas_articulos l where l.linea_articulo_id = "
                              "a.linea_articulo_id and l.grupo_linea_id = :id)");
        break;
    case FiltroNoContados::Clasificador:
        sql += QStringLiteral(" and exists (select 1 from elementos_cat_clasif e join clasificadores_cat_valores v "
                              "on v.valor_clasif_id = e.valor_clasif_id where e.elemento_id = a.articulo_id and "
                              "v.clasificador_id = :id)");
        break;
    // Adds no condition and therefore no :id, which is why the parameter is bound below for the
    // other kinds alone.
    case FiltroNoContados::Todos:
        break;
    }
    sql += QStringLiteral(" order by a.articulo_id");

    // An article counted on several lines is entered once: with candidates 1, 2 and 3 and two
    // lines of article 2, articles 1 and 3 remain.
    QSet<int> contados;
    for (const LineaConteo& l : lineas)
        if (l.articuloId > 0) contados.insert(l.articuloId);

    QList<ArticuloConteo> candidatos;
    {
        fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
        q.setTrimChar(true);
        q.setSql(sql);
        if (f.tipo != FiltroNoContados::Todos) q.setParam(QStringLiteral("id"), qint64(f.id));
        q.exec();
        while (q.next()) {
            ArticuloConteo a;
            a.id = q.field(0).asInt();
            // Counted articles are dropped before any stock is asked, which saves one query for
            // each of them.
            if (contados.contains(a.id)) continue;
            a.nombre = q.field(1).asString();
            a.unidad = q.field(2).asString();
            a.clave = q.field(3).asString();
            candidatos << a;
        }
        q.close();
    }

    QList<LineaConteo> nuevas;
    const QDateTime ahora = QDateTime::currentDateTime();
    // One statement is prepared and reused for all candidates, since the list can cover the whole
    // catalogue; Existencia would build a new one for each article.
    fb::Statement e(m_c.fbDatabase, &m_c.fbViewTrans);
    e.setSql(SqlExistencia());
    e.prepare();
    for (ArticuloConteo& a : candidatos) {
        a.existencia = LeeExistencia(e, a.id, almacenId).value_or(fb::Decimal{}).toDouble();
        // With sinExistencia set, an article at 0 or below is left out, as is one without a stock
        // figure, which reads as 0; one at 0.5 stays.
        if (sinExistencia && !(a.existencia > 0)) continue;
        // Quantity 0 is accepted by verificaLineas, so these lines can be saved as they are. They
        // share the one moment taken before the loop.
        nuevas << NuevaLinea(a, 0, ahora);
    }
    return nuevas;
}

// The query must select an integer key first and a name second. The list keeps the query's order,
// so sorting is up to the SQL passed in.
ListaCatalogo ServicioConteos::catalogo(const QString& sql) {
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setTrimChar(true);
    q.setSql(sql);
    q.exec();
    ListaCatalogo l;
    while (q.next())
        l.append({q.field(0).asInt(), q.field(1).asString()});
    q.close();
    return l;
}

ListaCatalogo ServicioConteos::Lineas() {
    return catalogo(QStringLiteral("select linea_articulo_id, nombre from lineas_articulos order by nombre"));
}

ListaCatalogo ServicioConteos::Grupos() {
    return catalogo(QStringLiteral("select grupo_linea_id, nombre from grupos_lineas order by nombre"));
}

ListaCatalogo ServicioConteos::Clasificadores() {
    return catalogo(QStringLiteral("select clasificador_id, nombre from clasificadores_cat order by nombre"));
}

// ---- Branches and warehouses ----

ListaCatalogo ServicioConteos::Sucursales() {
    return catalogo(QStringLiteral("select sucursal_id, nombre from sucursales order by sucursal_id"));
}

// If several branches are marked, the lowest key wins; nullopt means that none is marked, which
// callers must tell apart from a key.
std::optional<int> ServicioConteos::SucursalMatriz() {
    const ListaCatalogo l = catalogo(
        QStringLiteral("select sucursal_id, nombre from sucursales where es_matriz = 'S' order by sucursal_id"));
    if (l.isEmpty()) return std::nullopt;
    return l.first().first;
}

// With a branch, lists the warehouses the ERP has assigned to it; without one, all of them. The
// default goes out through the pointer, which may be null when the caller does not need it.
ListaCatalogo ServicioConteos::Almacenes(std::optional<int> sucursal, std::optional<int>* predeterminado) {
    fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
    q.setTrimChar(true);
    if (sucursal) {
        q.setSql(QStringLiteral("select a.almacen_id, a.nombre, a.es_predet from sucursales_catalogos c "
                                "join sucursales_catalogos_det d on d.sucursal_catalogo_id = c.sucursal_catalogo_id "
                                "join almacenes a on a.almacen_id = d.elemento_id "
                                "where c.sucursal_id = :sucursal and c.nom_tabla = 'ALMACENES' order by a.nombre"));
        q.setParam(QStringLiteral("sucursal"), qint64(*sucursal));
    } else {
        q.setSql(QStringLiteral("select almacen_id, nombre, es_predet from almacenes order by nombre"));
    }
    q.exec();
    ListaCatalogo l;
    std::optional<int> predet;
    while (q.next()) {
        const int id = q.field(0).asInt();
        // The rows come by name and a later match overwrites an earlier one: a branch with
        // "Centro" and "Norte" ends up with "Norte" as its default.
        l.append({id, q.field(1).asString()});
        // all warehouses: the ERP's default; those of a branch: the last one listed
        if (sucursal || q.field(2).asString() == QLatin1String("S")) predet = id;
    }
    q.close();
    // Written even when nothing matched, so a value left by an earlier call is cleared to nullopt.
    if (predeterminado) *predeterminado = predet;
    return l;
}

// ---- Handheld uploads ----

ServicioConteos::Subida::Subida(fb::Database& db) : m_db(db) {}
// Defaulted here and not in the class, because destroying the unique_ptr members needs the
// complete fb::Statement, which this file includes.
ServicioConteos::Subida::~Subida() = default;

// Creates the statement in its slot at first use and hands the same one back afterwards, so a
// large upload does not set it up again for each line. The SQL text counts at the first call
// alone: a slot must never be shared by two different queries.
fb::Statement& ServicioConteos::Subida::sentencia(std::unique_ptr<fb::Statement>& s, fb::Transaction& tr,
                                                  const char* sql) {
    if (!s) {
        s = std::make_unique<fb::Statement>(m_db, &tr);
        s->setTrimChar(true);
        s->setSql(QString::fromUtf8(sql));
    }
    // Done at each call and not just at creation, since the next upload may bring another
    // transaction while the statement is kept.
    s->setTransaction(&tr);
    return *s;
}

// The two-argument arg() replaces both marks in one pass, so a folio that itself contains "%2" is
// left as it is. For folio A12 and letter "C" the text begins "El inventario A12 ya está
// cancelado".
QString ServicioConteos::Subida::TextoConteoGuardado(const QString& folio, const QString& letra) {
    return QString::fromUtf8("El inventario %1 ya está %2 y no se puede reemplazar; envíelo con otro folio.")
        .arg(folio, TextoEstatusConteo(letra).toLower());
}

QString ServicioConteos::Subida::TextoArticuloNoExiste(qint64 articuloId) {
    return QString::fromUtf8("El artículo %1 no existe.").arg(articuloId);
}

QString ServicioConteos::Subida::TextoAlmacenNoExiste(int almacenId) {
    return QString::fromUtf8("El almacén %1 no existe.").arg(almacenId);
}

QString ServicioConteos::Subida::TextoSucursalNoExiste(int sucursalId) {
    return QString::fromUtf8("La sucursal %1 no existe.").arg(sucursalId);
}

QString ServicioConteos::Subida::TextoYaNoPendiente(const QString& folio) {
    return QString::fromUtf8("El inventario %1 ya no está pendiente; la línea no se guardó.").arg(folio);
}

// Locks the header for adding lines and throws if the count is no longer pending. The lock lasts
// as long as the transaction, so the lines have to be inserted in the same one.
void ServicioConteos::Subida::BloqueaPendiente(fb::Transaction& tr, qint64 idConteo, const QString& folio) {
    // The joined text is a temporary that lives until the end of this statement; that is enough,
    // because sentencia turns it into a QString during the call and keeps no pointer to it.
    fb::Statement& q = sentencia(m_pendiente, tr,
                                 (std::string("update kvo_inventario_fisico i set estatus = estatus where "
                                              "i.kvo_in_id = :id and") +
                                  kSigPendiente)
                                     .c_str());
    q.setParam(QStringLiteral("id"), idConteo);
    q.exec();
    if (q.rowsAffected() != 1) throw std::runtime_error(TextoYaNoPendiente(folio).toStdString());
}

// Tells a missing article from one that exists but does not belong in a count. The coalesce turns
// a null flag into an empty text, which is neither "N" nor "S", so an article without flags can be
// counted.
ServicioConteos::Subida::Articulo ServicioConteos::Subida::PruebaArticulo(fb::Transaction& tr, qint64 articuloId) {
    fb::Statement& q = sentencia(m_articulo, tr,
                                 "select coalesce(es_almacenable, ''), coalesce(es_juego, '') from articulos "
                                 "where articulo_id = :id");
    q.setParam(QStringLiteral("id"), articuloId);
    q.exec();
    Articulo r = Articulo::NoExiste;
    if (q.next())
        r = q.field(0).asString() != QLatin1String("N") && q.field(1).asString() != QLatin1String("S")
                ? Articulo::Inventariable
                : Articulo::Omitido;
    q.close();
    return r;
}

// Clears the way for uploading a folio again: a pending count with that folio is deleted with its
// lines, and an unknown folio is no error. It has to run before InsertaEncabezado in the same
// transaction, so that the old count disappears just when the new one is committed.
void ServicioConteos::Subida::ReemplazaFolio(fb::Transaction& tr, const QString& folio) {
    fb::Statement& q = sentencia(m_folio, tr,
                                 (std::string("select i.kvo_in_id, ") + kLetraDerivada +
                                  " from kvo_inventario_fisico i left join doctos_invfis d on d.docto_invfis_id = "
                                  "i.docto_invfis_id where i.folio = :folio")
                                     .c_str());
    q.setParam(QStringLiteral("folio"), folio);
    q.exec();
    if (!q.next()) {
        q.close();
        return;
    }
    const qint64 id = q.field(0).asInt64();
    const QString letra = q.field(1).asString();
    q.close();
    // A cancelled, sent or applied count is never replaced. The exception leaves the transaction
    // open; ending it is up to the caller.
    if (letra != estatus_conteo::Pendiente) throw std::runtime_error(TextoConteoGuardado(folio, letra).toStdString());
    fb::Statement b(m_db, &tr);
    // the header locked while pending first: a desktop send or cancel cannot slip in between
    b.setSql(QStringLiteral("update kvo_inventario_fisico i set estatus = estatus where i.kvo_in_id = :id and") +
             QLatin1String(kSigPendiente));
    b.setParam(QStringLiteral("id"), id);
    b.exec();
    // The letter read above may be out of date by now, and the lock is the test that counts. Zero
    // rows means that the count changed or vanished after that read.
    if (b.rowsAffected() != 1) throw std::runtime_error(TextoEnviadoMientras.toStdString());
    b.setSql(QStringLiteral("delete from kvo_inventario_fisico_det where kvo_in_id = :id"));
    b.setParam(QStringLiteral("id"), id);
    b.exec();
    b.setSql(QStringLiteral("delete from kvo_inventario_fisico where kvo_in_id = :id"));
    b.setParam(QStringLiteral("id"), id);
    b.exec();
}

// Answers the key of the new header, which InsertaLinea needs for the lines. The warehouse and
// branch are tested first, because a row with an unknown one could be stored and yet never be
// listed.
qint64 ServicioConteos::Subida::InsertaEncabezado(fb::Transaction& tr, const EncabezadoSubido& e) {
    // the count list shows only counts whose warehouse and branch the ERP knows
    fb::Statement& a = sentencia(m_almacen, tr, "select 1 from almacenes where almacen_id = :id");
    a.setParam(QStringLiteral("id"), qint64(e.almacenId));
    a.exec();
    const bool almacen = a.next();
    a.close();
    if (!almacen) throw std::runtime_error(TextoAlmacenNoExiste(e.almacenId).toStdString());
    // Branch 0 means a count without a branch, which the list shows with an empty name, so there
    // is nothing to look up.
    if (e.sucursalId != 0) {
        fb::Statement& s = sentencia(m_sucursal, tr, "select 1 from sucursales where sucursal_id = :id");
        s.setParam(QStringLiteral("id"), qint64(e.sucursalId));
        s.exec();
        const bool sucursal = s.next();
        s.close();
        if (!sucursal) throw std::runtime_error(TextoSucursalNoExiste(e.sucursalId).toStdString());
    }
    // The casts make the three dates text parameters: they are sent as text and Firebird converts
    // them to the column's type. A text it cannot read as a date fails the insert instead of
    // storing a wrong day.
    fb::Statement& q = sentencia(
        m_encabezado, tr,
        "insert into kvo_inventario_fisico (kvo_in_id, folio, almacen_id, fecha_creacion, fecha_envio, vacio, "
        "u_captura, estatus, fecha, sucursal) values (-1, :folio, :almacen, cast(:creacion as varchar(64)), "
        "cast(:envio as varchar(64)), :vacio, :usuario, 'P', cast(:fecha as varchar(64)), :sucursal) "
        "returning kvo_in_id");
    q.setParam(QStringLiteral("folio"), e.folio);
    q.setParam(QStringLiteral("almacen"), qint64(e.almacenId));
    q.setParam(QStringLiteral("creacion"), e.fechaHoraCreacion);
    q.setParam(QStringLiteral("envio"), e.fechaEnvio);
    q.setParam(QStringLiteral("vacio"), e.vacio);
    q.setParam(QStringLiteral("usuario"), e.usuario);
    q.setParam(QStringLiteral("fecha"), e.fechaCreacion);
    q.setParam(QStringLiteral("sucursal"), qint64(e.sucursalId));
    q.exec();
    q.next();
    const qint64 id = q.field(0).asInt64();
    q.close();
    return id;
}

// Checks nothing itself: whether the article can be counted is for PruebaArticulo to tell, and
// whether the count may still grow is for BloqueaPendiente. The folio and warehouse are those
// given with the line and are not compared with the header's. The new key is not answered.
void ServicioConteos::Subida::InsertaLinea(fb::Transaction& tr, qint64 idConteo, const LineaSubida& l) {
    fb::Statement& q = sentencia(
        m_linea, tr,
        "insert into kvo_inventario_fisico_det (kvo_ind_id, kvo_in_id, articulo_id, f_captura, u_captura, fecha, "
        "articulo_clave, almacen_id, folio, cantidad) values (-1, :conteo, :articulo, cast(:captura as varchar(64)), "
        ":usuario, :hoy, :clave, :almacen, :folio, :cantidad)");
    q.setParam(QStringLiteral("conteo"), idConteo);
    q.setParam(QStringLiteral("articulo"), l.articuloId);
    q.setParam(QStringLiteral("captura"), l.fechaCaptura);
    q.setParam(QStringLiteral("usuario"), l.usuario);
    // The day is that of the computer running this code, while f_captura keeps the moment sent
    // with the line; a line uploaded the day after its capture shows two different days.
    q.setParam(QStringLiteral("hoy"), QDate::currentDate());
    q.setParam(QStringLiteral("clave"), l.clave);
    q.setParam(QStringLiteral("almacen"), qint64(l.almacenId));
    q.setParam(QStringLiteral("folio"), l.folio);
    q.setParam(QStringLiteral("cantidad"), l.cantidad);
    q.exec();
}
