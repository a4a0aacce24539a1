#include "inv_envio.h"
#include "inv_existencia.h"

#include "base/avisos.h"
#include "base/comun.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/folios.h"
#include "base/registro.h"
#include "fb/statement.h"
#include "fb/transaction.h"

#include <QHash>
#include <QPair>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

constexpr int Escala = 5; // the ERP's UNIDADES, numeric(18,5)

ResultadoEnvio aviso(const QString& texto) { return ResultadoAviso<ResultadoEnvio>(texto); }

ResultadoEnvio fallo(const std::exception& e) { return ResultadoFallo<ResultadoEnvio>(e); }

ResultadoEnvio deConteo(const ResultadoConteo& c) {
    ResultadoEnvio r;
    static_cast<ResultadoConteo&>(r) = c;
    return r;
}

ResultadoEnvio claveDoble(const QString& nombre) {
    ResultadoEnvio r;
    r.plano = true;
    r.texto = QString::fromUtf8("El Artículo ") + nombre +
              QString::fromUtf8(
                  " Se encuentra mas de una vez en la lista con diferente clave, Verifique que la clave "
                  "en todas las partidas del artículo sea la misma.");
    return r;
}

// Units of a NUMERIC column as a count of 1/100000.
qint64 unidades(const fb::Field& f) {
    if (f.isNull()) return 0;
    return f.asDecimal().rescaled(Escala).value;
}

double aDouble(qint64 v) {
    return fb::Decimal{v, Escala}.toDouble();
}

} // namespace

const QString EnvioConteos::TextoExito = QString::fromUtf8("El inventario físico se envió con exito");
const QString EnvioConteos::TextoYaEnviado = QString::fromUtf8("El inventario ya fue enviadó");
const QString EnvioConteos::TextoEnviarCancelado =
    QStringLiteral("No es posible enviar un inventario cancelado");
const QString EnvioConteos::TextoEnviarAplicado =
    QStringLiteral("No es posible enviar un inventario aplicado");
const QString EnvioConteos::TextoPrimeroGuardar = QStringLiteral("Primero debe guardar el Inventario.");
const QString EnvioConteos::TextoEditarAplicado =
    QStringLiteral("No es posible editar un inventario aplicado");
const QString EnvioConteos::TextoEditarCancelado =
    QStringLiteral("No es posible editar un inventario cancelado");
const QString EnvioConteos::TextoSinFolio = QString::fromUtf8(
    "Microsip no tiene el siguiente folio para los inventarios físicos; el inventario no se envió.");
const QString EnvioConteos::TextoNoCombina =
    QStringLiteral("No fue posible combinar los elementos seleccionados: ");
const QString EnvioConteos::TextoAlmacenesDistintos =
    QString::fromUtf8("los inventarios son de almacenes distintos.");
const QString EnvioConteos::CaptionPrevio = QString::fromUtf8("Previsualización");
const QStringList EnvioConteos::LineasPrevio = {
    QString::fromUtf8(
        "Esta pantalla le muestra un previo al envio a Microsip, Se agrupan los mismos artículos en una "
        "sola partida sumando sus conteos individuales, "),
    QString::fromUtf8(
        "mostrando tambien sus entradas y salidas desde el momento de su captura hasta este momento y el "
        "resultado total de como se vera en el inventario fisico en "),
    QString::fromUtf8(
        "Microsip posterior al recalculo de entradas y salidas. Es ideal para hacer los cambios "
        "nesesarios antes de enviar el Inventario."),
};
const QStringList EnvioConteos::ColumnasPrevio = {
    QStringLiteral("Clave"),
    QStringLiteral("Nombre"),
    QStringLiteral("Cantidad"),
    QStringLiteral("Existencia"),
    QStringLiteral("Entradas"),
    QStringLiteral("Salidas"),
    QStringLiteral("Total (Tal cual se vera en Microsip)"),
};

EnvioConteos::EnvioConteos(Conexiones& c, AlmacenRegistro& registro, ServicioConteos& conteos,
                           const QString& usuario)
    : m_c(c), m_reg(registro), m_conteos(conteos), m_usuario(usuario) {}

qint64 EnvioConteos::Articulo::total() const {
    const qint64 t = cantidad - salidas + entradas;
    return t < 0 ? 0 : t;
}

QDateTime EnvioConteos::ahora() const {
    return reloj ? reloj() : QDateTime::currentDateTime();
}

void EnvioConteos::paso(Paso p) const {
    if (alPaso) alPaso(p);
}

// ---- Checks ----

ResultadoEnvio EnvioConteos::rechazo(const std::optional<QString>& letra) {
    if (!letra) return aviso(ServicioConteos::TextoEliminadoMientras);
    if (*letra == estatus_conteo::Aplicado) return aviso(TextoEnviarAplicado);
    if (*letra == estatus_conteo::Cancelado) return aviso(TextoEnviarCancelado);
    if (*letra == estatus_conteo::Enviado) return aviso(TextoYaEnviado);
    return aviso(ServicioConteos::TextoModificadoMientras);
}

ResultadoEnvio EnvioConteos::VerificaClaves(const QList<LineaConteo>& lineas) {
    QHash<int, QString> claves; // article -> the key of its first line
    for (const LineaConteo& l : lineas) {
        if (l.articuloId <= 0) continue;
        const auto it = claves.constFind(l.articuloId);
        if (it == claves.constEnd())
            claves.insert(l.articuloId, l.clave);
        else if (*it != l.clave)
            return claveDoble(l.nombre);
    }
    ResultadoEnvio r;
    r.ok = true;
    return r;
}

ResultadoEnvio EnvioConteos::verifica(const Conteo& conteo) const {
    if (conteo.letra != estatus_conteo::Pendiente) return rechazo(conteo.letra);
    const ResultadoConteo lineas = m_conteos.VerificaLineas(conteo);
    if (!lineas) return deConteo(lineas);
    return VerificaClaves(conteo.lineas);
}

// The stored lines: the editor's were checked, but an upload or an unedited count never went
// through that check.
std::optional<QString> EnvioConteos::claveRepetida(qint64 id) {
    fb::Statement q(m_c.fbDatabase, &m_c.fbUpdateTrans);
    q.setTrimChar(true);
    // grouped: a count of thousands of lines is read once, not once per line
    q.setSql(QStringLiteral(
        "select a.nombre from (select articulo_id, min(kvo_ind_id) as orden from kvo_inventario_fisico_det "
        "where kvo_in_id = :id group by articulo_id "
        "having min(coalesce(articulo_clave, '')) <> max(coalesce(articulo_clave, ''))) x "
        "left join articulos a on a.articulo_id = x.articulo_id order by x.orden"));
    q.setParam(QStringLiteral("id"), id);
    q.exec();
    std::optional<QString> nombre;
    if (q.next()) nombre = q.field(0).asString();
    q.close();
    return nombre;
}

// ---- Folio ----

// The counter row is locked as it is read: a second send at the same time fails at once (the
// transactions do not wait) instead of numbering its document the same.
// A combined send numbers a branch's document with the procedure's value itself, a single send
// with the value plus one: both are kept as the ERP's users know them.
EnvioConteos::FolioErp EnvioConteos::tomaFolio(int sucursalId, bool combinado) {
    FolioErp f;
    fb::Statement q(m_c.fbDatabase, &m_c.fbUpdateTrans);
    q.setTrimChar(true);
    if (sucursalId < 1) {
        q.setSql(QStringLiteral("select elemento_id, valor from registry where nombre = 'SIG_FOLIO_INVFIS' "
                                "order by elemento_id with lock"));
        q.exec();
        if (q.next() && !q.field(1).isNull()) {
            f.registroId = q.field(0).asInt();
            f.folio = q.field(1).asString();
            f.ok = !Empty(f.folio); // a blank value would number the document with nothing
        }
        q.close();
        return f;
    }
    q.setSql(QStringLiteral("select serie from folios_ventas where sistema = 'IN' and tipo_docto = 'I' and "
                            "sucursal_id = :sucursal order by folio_ventas_id with lock"));
    q.setParam(QStringLiteral("sucursal"), qint64(sucursalId));
    q.exec();
    const bool hay = q.next();
    if (hay) f.serie = q.field(0).asString();
    q.close();
    if (!hay) return f;

    q.setSql(QStringLiteral("execute procedure get_sigfol_ve('IN', 'I', :serie, 0)"));
    q.setParam(QStringLiteral("serie"), f.serie);
    q.exec();
    const qint64 n = q.next() && !q.field(0).isNull() ? q.field(0).asInt64() : 0;
    q.close();
    f.numero = combinado ? n : n + 1;
    const QString numero = QString::number(f.numero);
    f.folio =
        FolioCompleto(f.serie == QLatin1String("@") ? numero : f.serie + numero, ServicioConteos::LargoFolio);
    f.ok = true;
    return f;
}

void EnvioConteos::avanzaFolio(const FolioErp& f) {
    fb::Statement q(m_c.fbDatabase, &m_c.fbUpdateTrans);
    if (f.registroId) {
        q.setSql(QStringLiteral("update registry set valor = :valor where elemento_id = :id"));
        q.setParam(QStringLiteral("valor"), IncrementaFolio(f.folio, ServicioConteos::LargoFolio));
        q.setParam(QStringLiteral("id"), qint64(f.registroId));
        q.exec();
        return;
    }
    // the series' counter gets the document's number plus one, as the ERP's own numbering expects
    q.setSql(QStringLiteral("execute procedure get_sigfol_ve('IN', 'I', :serie, :numero)"));
    q.setParam(QStringLiteral("serie"), f.serie);
    q.setParam(QStringLiteral("numero"), f.numero + 1);
    q.exec();
    q.close();
}

// ---- The computation ----

// Per article of the origin: key, name, counted total, and the units of applied, uncancelled
// entries and exits of the warehouse created between its first capture and `ahora`, both
// included.
QList<EnvioConteos::Articulo> EnvioConteos::articulos(fb::Transaction& tr, const Origen& o, int almacenId,
                                                      const QDateTime& ahora, bool ordenarAlf) {
    auto movimientos = [](const char* naturaleza) {
        return QStringLiteral(
                   "(select sum(m.unidades) from doctos_in_det m join doctos_in i on i.docto_in_id = "
                   "m.docto_in_id where m.articulo_id = c.articulo_id and i.naturaleza_concepto = '") +
               QLatin1String(naturaleza) +
               QStringLiteral("' and i.cancelado = 'N' and i.aplicado = 'S' and i.almacen_id = :almacen "
                              "and i.fecha_hora_creacion between c.primera and :ahora)");
    };
    const QString lineas =
        o.combinado
            ? QStringLiteral("min(d.kvo_inc_id) as orden from kvo_inventario_fisico_com d "
                             "where d.kvo_inc_id between :desde and :hasta ")
            : QStringLiteral(
                  "min(d.kvo_ind_id) as orden from kvo_inventario_fisico_det d where d.kvo_in_id = :id ");
    fb::Statement q(m_c.fbDatabase, &tr);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("select c.articulo_clave, c.articulo_id, a.nombre, c.cantidad, ") +
             movimientos("E") + QStringLiteral(", ") + movimientos("S") +
             QStringLiteral(" from (select d.articulo_clave, d.articulo_id, sum(d.cantidad) as cantidad, "
                            "min(d.f_captura) as primera, ") +
             lineas +
             QStringLiteral("group by d.articulo_clave, d.articulo_id) c "
                            "left join articulos a on a.articulo_id = c.articulo_id order by ") +
             (ordenarAlf ? QStringLiteral("a.nombre, c.orden") : QStringLiteral("c.orden")));
    if (o.combinado) {
        q.setParam(QStringLiteral("desde"), o.desde);
        q.setParam(QStringLiteral("hasta"), o.hasta);
    } else {
        q.setParam(QStringLiteral("id"), o.id);
    }
    q.setParam(QStringLiteral("almacen"), qint64(almacenId));
    q.setParam(QStringLiteral("ahora"), ahora);
    q.exec();
    QList<Articulo> r;
    while (q.next()) {
        Articulo a;
        a.clave = q.field(0).asString();
        a.id = q.field(1).asInt();
        a.nombre = q.field(2).asString();
        a.cantidad = unidades(q.field(3));
        a.entradas = unidades(q.field(4));
        a.salidas = unidades(q.field(5));
        r << a;
    }
    q.close();
    return r;
}

// The window's lines with an article into the scratch table, in grid order; answers the keys
// they took (each insert returns its own, so the range holds this transaction's rows only:
// other sessions' rows are never visible to it).
std::pair<qint64, qint64> EnvioConteos::copiaLineas(const QList<LineaConteo>& lineas, int almacenId) {
    fb::Statement q(m_c.fbDatabase, &m_c.fbUpdateTrans);
    q.setSql(QStringLiteral(
        "insert into kvo_inventario_fisico_com (kvo_inc_id, kvo_in_id, articulo_id, f_captura, "
        "u_captura, fecha, articulo_clave, almacen_id, folio, cantidad) values (-1, :conteo, "
        ":articulo, :captura, :usuario, :fecha, :clave, :almacen, :folio, :cantidad) "
        "returning kvo_inc_id"));
    q.prepare();
    q.setParam(QStringLiteral("usuario"), m_usuario);
    q.setParam(QStringLiteral("almacen"), qint64(almacenId));
    qint64 desde = 0, hasta = -1;
    for (const LineaConteo& l : lineas) {
        if (l.articuloId <= 0) continue;
        q.setParam(QStringLiteral("conteo"),
                   l.idInventario > 0 ? fb::ParamValue(l.idInventario) : std::monostate{});
        q.setParam(QStringLiteral("articulo"), qint64(l.articuloId));
        q.setParam(QStringLiteral("captura"),
                   l.fechaHora.isValid() ? fb::ParamValue(l.fechaHora) : std::monostate{});
        q.setParam(QStringLiteral("fecha"),
                   l.fechaHora.isValid() ? fb::ParamValue(l.fechaHora.date()) : std::monostate{});
        q.setParam(QStringLiteral("clave"), l.clave);
        q.setParam(QStringLiteral("folio"), l.idInventario > 0 ? fb::ParamValue(l.folio) : std::monostate{});
        q.setParam(QStringLiteral("cantidad"), l.cantidad);
        q.exec();
        q.next();
        const qint64 id = q.field(0).asInt64();
        q.close();
        if (hasta < desde) desde = hasta = id;
        desde = std::min(desde, id);
        hasta = std::max(hasta, id);
    }
    return {desde, hasta};
}

void EnvioConteos::borraCopia(const std::pair<qint64, qint64>& rango) {
    fb::Statement q(m_c.fbDatabase, &m_c.fbUpdateTrans);
    q.setSql(
        QStringLiteral("delete from kvo_inventario_fisico_com where kvo_inc_id between :desde and :hasta"));
    q.setParam(QStringLiteral("desde"), rango.first);
    q.setParam(QStringLiteral("hasta"), rango.second);
    q.exec();
}

// The preview's rows of an origin: the send's computation up to now and the quantity on hand.
void EnvioConteos::filasPrevio(fb::Transaction& tr, const Origen& o, int almacenId, bool ordenarAlf,
                               Previo& p) {
    const QList<Articulo> lista = articulos(tr, o, almacenId, ahora(), ordenarAlf);
    fb::Statement existencia(m_c.fbDatabase, &tr);
    existencia.setSql(SqlExistencia());
    existencia.prepare();
    for (const Articulo& a : lista) {
        FilaPrevio f;
        f.articuloId = a.id;
        f.clave = a.clave;
        f.nombre = a.nombre;
        f.cantidad = aDouble(a.cantidad);
        f.entradas = aDouble(a.entradas);
        f.salidas = aDouble(a.salidas);
        f.total = aDouble(a.total());
        f.existencia = LeeExistencia(existencia, a.id, almacenId).value_or(fb::Decimal{}).toDouble();
        p.filas << f; // a failure keeps the rows computed before it
    }
}

// ---- The send ----

ResultadoEnvio EnvioConteos::Guarda(const Conteo& conteo) {
    if (conteo.letra == estatus_conteo::Enviado) return ActualizarInventarioMicrosip(conteo);
    return deConteo(conteo.id <= 0 ? m_conteos.GuardarInventario(conteo) : m_conteos.ActualizarInventario(conteo));
}

ResultadoEnvio EnvioConteos::Enviar(Conteo& conteo, bool editado) {
    const ResultadoEnvio v = verifica(conteo);
    if (!v) return v;
    bool guardado = false;
    if (editado && conteo.id > 0) {
        // another user may have sent, cancelled or deleted it since it was loaded: say so as a
        // send does, rather than as the rewrite would
        try {
            const std::optional<QString> letra = m_conteos.LetraActual(m_c.fbViewTrans, conteo.id);
            if (letra != estatus_conteo::Pendiente) return rechazo(letra);
        } catch (const std::exception& e) {
            return fallo(e);
        }
    }
    if (editado) {
        const ResultadoEnvio g = Guarda(conteo);
        if (!g) return g;
        conteo.id = g.id;
        conteo.folio = g.folio;
        conteo.cargadas = g.guardadas;
        guardado = true;
    }
    ResultadoEnvio r = InsertarInventario(conteo);
    r.guardado = guardado;
    if (!r) return r;
    conteo.letra = estatus_conteo::Enviado;
    conteo.estatus = TextoEstatusConteo(estatus_conteo::Enviado);
    conteo.idMicrosip = r.docto;
    r.titulo = TituloAviso;
    r.texto = TextoExito;
    r.flags = mb::IconInformation;
    return r;
}

ResultadoEnvio EnvioConteos::InsertarInventario(const Conteo& conteo) {
    if (conteo.id <= 0) return aviso(TextoPrimeroGuardar);
    Envio e;
    e.ids = {conteo.id};
    e.almacenId = conteo.almacenId;
    e.sucursalId = conteo.sucursalId;
    e.descripcion = conteo.descripcion;
    e.folio = conteo.folio;
    return envia(e);
}

ResultadoEnvio EnvioConteos::envia(const Envio& e) {
    const bool combinado = e.lineas != nullptr;
    // what the send needs to know is read before its first write
    bool ordenarAlf = false;
    bool conSucursales = false;
    try {
        ordenarAlf = ajustes::LeeSiNo(m_reg, ajustes::OrdenarArticulosAlf);
        conSucursales =
            ObjetosBase(m_c).ExisteCampo(QStringLiteral("DOCTOS_PV"), QStringLiteral("SUCURSAL_ID"));
    } catch (const std::exception& ex) {
        return fallo(ex);
    }
    try {
        AccionEscritura accion(m_c);
        try {
            fb::Transaction& tr = m_c.fbUpdateTrans;
            fb::Statement q(m_c.fbDatabase, &tr);
            q.setTrimChar(true);
            // the counts first, only while each is pending: their row locks keep a second send,
            // a cancel, a rewrite or a delete of them out until this one ends
            q.setSql(QStringLiteral(
                         "update kvo_inventario_fisico i set estatus = estatus where i.kvo_in_id = :id and") +
                     QLatin1String(sql_conteo::SigPendiente));
            for (const qint64 id : e.ids) {
                q.setParam(QStringLiteral("id"), id);
                q.exec();
                if (q.rowsAffected() != 1) {
                    const ResultadoEnvio r = rechazo(m_conteos.LetraActual(tr, id));
                    accion.rollback();
                    return r;
                }
            }
            // the window sends the lines it loaded: one uploaded or saved since would stay behind
            // under a sent count
            if (combinado &&
                !MismasLineas(m_conteos.Guardadas(tr, e.ids), e.cargadas ? *e.cargadas : LineasVistas())) {
                accion.rollback();
                return aviso(ServicioConteos::TextoModificadoMientras);
            }
            Origen origen;
            origen.combinado = combinado;
            if (combinado) {
                const auto rango = copiaLineas(*e.lineas, e.almacenId);
                origen.desde = rango.first;
                origen.hasta = rango.second;
                paso(Paso::Copia);
            } else {
                origen.id = e.ids.first();
                if (const std::optional<QString> nombre = claveRepetida(origen.id)) {
                    accion.rollback();
                    return claveDoble(*nombre);
                }
            }

            const FolioErp folio = tomaFolio(e.sucursalId, combinado);
            if (!folio.ok) {
                accion.rollback();
                return aviso(TextoSinFolio);
            }
            paso(Paso::Folio);
            const QDateTime momento = ahora();

            const QString sucursal = conSucursales ? QStringLiteral(", sucursal_id") : QString();
            q.setSql(
                QStringLiteral(
                    "insert into doctos_invfis (docto_invfis_id, almacen_id, folio, fecha, cancelado, "
                    "aplicado, descripcion, usuario_creador, usuario_ult_modif, fecha_hora_creacion, "
                    "fecha_hora_ult_modif") +
                sucursal +
                QStringLiteral(") values (-1, :almacen, :folio, :fecha, 'N', 'N', :descripcion, :usuario, "
                               ":usuario, :momento, :momento") +
                (conSucursales ? QStringLiteral(", :sucursal") : QString()) +
                QStringLiteral(") returning docto_invfis_id"));
            q.setParam(QStringLiteral("almacen"), qint64(e.almacenId));
            q.setParam(QStringLiteral("folio"), folio.folio);
            q.setParam(QStringLiteral("fecha"), momento.date());
            q.setParam(QStringLiteral("descripcion"), e.descripcion);
            q.setParam(QStringLiteral("usuario"), m_usuario);
            q.setParam(QStringLiteral("momento"), momento);
            if (conSucursales)
                q.setParam(QStringLiteral("sucursal"),
                           e.sucursalId > 0 ? fb::ParamValue(qint64(e.sucursalId)) : std::monostate{});
            q.exec();
            q.next();
            const qint64 docto = q.field(0).asInt64();
            q.close();
            paso(Paso::Encabezado);

            const QList<Articulo> lista = articulos(tr, origen, e.almacenId, momento, ordenarAlf);

            // the counts' lines by article, for the quantity on hand each of them keeps; the ids
            // are integers
            QStringList ids;
            for (const qint64 id : e.ids)
                ids << QString::number(id);
            QHash<int, QList<qint64>> lineas;
            q.setSql(
                QStringLiteral(
                    "select kvo_ind_id, articulo_id from kvo_inventario_fisico_det where kvo_in_id in (") +
                ids.join(QLatin1Char(',')) + QLatin1Char(')'));
            q.exec();
            while (q.next())
                lineas[q.field(1).asInt()] << q.field(0).asInt64();
            q.close();

            fb::Statement existencia(m_c.fbDatabase, &tr);
            existencia.setSql(SqlExistencia());
            existencia.prepare();
            fb::Statement guarda(m_c.fbDatabase, &tr);
            guarda.setSql(QStringLiteral("update kvo_inventario_fisico_det set existencia = :existencia "
                                         "where kvo_ind_id = :linea"));
            guarda.prepare();
            fb::Statement inserta(m_c.fbDatabase, &tr);
            inserta.setSql(
                QStringLiteral("insert into doctos_invfis_det (docto_invfis_det_id, docto_invfis_id, "
                               "clave_articulo, articulo_id, unidades) "
                               "values (-1, :docto, :clave, :articulo, :unidades)"));
            inserta.prepare();
            inserta.setParam(QStringLiteral("docto"), docto);
            for (const Articulo& a : lista) {
                const double enMano =
                    LeeExistencia(existencia, a.id, e.almacenId).value_or(fb::Decimal{}).toDouble();
                guarda.setParam(QStringLiteral("existencia"), enMano);
                for (const qint64 linea : lineas.value(a.id)) {
                    guarda.setParam(QStringLiteral("linea"), linea);
                    guarda.exec();
                }
                inserta.setParam(QStringLiteral("clave"), a.clave);
                inserta.setParam(QStringLiteral("articulo"), qint64(a.id));
                inserta.setParam(QStringLiteral("unidades"), fb::Decimal{a.total(), Escala});
                inserta.exec();
            }
            paso(Paso::Lineas);

            avanzaFolio(folio);
            paso(Paso::FolioAvanzado);

            q.setSql(
                QStringLiteral("update kvo_inventario_fisico set estatus = 'E', docto_invfis_id = :docto "
                               "where kvo_in_id = :id"));
            q.setParam(QStringLiteral("docto"), docto);
            for (const qint64 id : e.ids) {
                q.setParam(QStringLiteral("id"), id);
                q.exec();
                if (q.rowsAffected() != 1)
                    throw std::runtime_error("count " + std::to_string(id) + " is gone");
            }
            paso(Paso::Estatus);
            if (combinado) borraCopia({origen.desde, origen.hasta});
            accion.commit();

            ResultadoEnvio r;
            r.ok = true;
            r.id = e.ids.first();
            r.folio = e.folio;
            r.docto = docto;
            r.folioDocto = folio.folio;
            return r;
        } catch (const std::exception& ex) {
            accion.rollback();
            return fallo(ex);
        }
    } catch (const std::exception& ex) { // the transaction could not start
        return fallo(ex);
    }
}

// ---- The preview ----

Previo EnvioConteos::Previsualizacion(const Conteo& conteo) {
    Previo p;
    if (conteo.letra != estatus_conteo::Pendiente) {
        p.resultado = rechazo(conteo.letra);
        return p;
    }
    if (const ResultadoConteo lineas = m_conteos.VerificaLineas(conteo); !lineas) {
        p.resultado = deConteo(lineas);
        return p;
    }
    if (conteo.id <= 0) {
        p.resultado = aviso(TextoPrimeroGuardar);
        return p;
    }
    p.resultado = VerificaClaves(conteo.lineas);
    if (!p.resultado) return p;

    // reads only, in the read transaction: nothing to roll back when the window closes
    try {
        const bool ordenarAlf = ajustes::LeeSiNo(m_reg, ajustes::OrdenarArticulosAlf);
        Origen o;
        o.id = conteo.id;
        filasPrevio(m_c.fbViewTrans, o, conteo.almacenId, ordenarAlf, p);
    } catch (const std::exception& e) {
        p.resultado = fallo(e);
    }
    return p;
}

// ---- Combining counts ----

ResultadoEnvio EnvioConteos::verificaCombinado(const ConteoCombinado& c) const {
    if (c.ids.isEmpty()) return aviso(ServicioConteos::TextoModificadoMientras);
    Conteo conteo;
    conteo.lineas = c.lineas;
    conteo.almacenId = c.almacenId;
    const ResultadoConteo lineas = m_conteos.VerificaLineas(conteo);
    if (!lineas) return deConteo(lineas);
    return VerificaClaves(c.lineas);
}

Combinacion EnvioConteos::JuntarDetalles(const QList<qint64>& ids, qint64 idElegido) {
    Combinacion k;
    auto falla = [&k](const QString& texto) {
        k.resultado = aviso(TextoNoCombina + texto);
        return k;
    };
    try {
        fb::Statement q(m_c.fbDatabase, &m_c.fbViewTrans);
        q.setTrimChar(true);
        q.setSql(QStringLiteral(
            "select i.folio, i.almacen_id, a.nombre, i.escritorio from kvo_inventario_fisico i "
            "left join almacenes a on a.almacen_id = i.almacen_id where i.kvo_in_id = :id"));
        QStringList folios, claves;
        for (const qint64 id : ids) {
            q.setParam(QStringLiteral("id"), id);
            q.exec();
            if (!q.next()) {
                q.close();
                return falla(ServicioConteos::TextoEliminadoMientras);
            }
            const int almacen = q.field(1).asInt();
            // one document belongs to one warehouse
            if (!k.ids.isEmpty() && almacen != k.almacenId) {
                q.close();
                return falla(TextoAlmacenesDistintos);
            }
            k.almacenId = almacen;
            k.almacen = q.field(2).asString();
            folios << FolioCorto(q.field(0).asString());
            claves << QString::number(id);
            k.ids << id;
            q.close();
        }
        if (k.ids.isEmpty()) return falla(ServicioConteos::TextoEliminadoMientras);
        k.folios = folios.join(QLatin1Char(','));
        k.IDs = claves.join(QLatin1Char(','));

        q.setSql(QStringLiteral("select escritorio from kvo_inventario_fisico where kvo_in_id = :id"));
        q.setParam(QStringLiteral("id"), idElegido);
        q.exec();
        k.escritorio = q.next() && q.field(0).asString() == QLatin1String("S");
        q.close();

        // the ids are integers
        q.setSql(
            QStringLiteral(
                "select d.kvo_ind_id, d.kvo_in_id, d.articulo_id, d.articulo_clave, a.nombre, "
                "a.unidad_venta, d.cantidad, d.f_captura, d.folio, d.u_captura, d.almacen_id "
                "from kvo_inventario_fisico_det d left join articulos a on a.articulo_id = d.articulo_id "
                "where d.kvo_in_id in (") +
            k.IDs + QStringLiteral(") order by d.f_captura, d.kvo_ind_id"));
        q.exec();
        QHash<QPair<int, int>, double> enMano; // an article captured many times is asked once
        QList<int> almacenes;
        while (q.next()) {
            k.lineas << LineaConteoLeida(q, true);
            almacenes << q.field(10).asInt();
        }
        q.close();
        k.cargadas = VistasDe(k.lineas);
        for (int i = 0; i < k.lineas.size(); ++i) {
            LineaConteo& l = k.lineas[i];
            const QPair<int, int> clave(l.articuloId, almacenes[i]);
            const auto it = enMano.constFind(clave);
            l.existencia = it != enMano.constEnd() ? *it : m_conteos.Existencia(l.articuloId, almacenes[i]);
            enMano.insert(clave, l.existencia);
        }
        k.resultado.ok = true;
    } catch (const fb::Error& e) {
        k.lineas.clear();
        return falla(e.text());
    } catch (const std::exception& e) {
        k.lineas.clear();
        return falla(QString::fromLocal8Bit(e.what()));
    }
    return k;
}

ResultadoEnvio EnvioConteos::InsertarInventarioCombinado(const ConteoCombinado& c) {
    const ResultadoEnvio v = verificaCombinado(c);
    if (!v) return v;
    Envio e;
    e.ids = c.ids;
    e.lineas = &c.lineas;
    e.cargadas = &c.cargadas;
    e.almacenId = c.almacenId;
    e.sucursalId = c.sucursalId;
    e.descripcion = c.descripcion;
    ResultadoEnvio r = envia(e);
    if (!r) return r;
    r.id = c.idElegido;
    r.titulo = TituloAviso;
    r.texto = TextoExito;
    r.flags = mb::IconInformation;
    return r;
}

Previo EnvioConteos::PrevisualizacionCombinada(const ConteoCombinado& c) {
    Previo p;
    p.resultado = verificaCombinado(c);
    if (!p.resultado) return p;
    bool ordenarAlf = false;
    try {
        ordenarAlf = ajustes::LeeSiNo(m_reg, ajustes::OrdenarArticulosAlf);
    } catch (const std::exception& e) {
        p.resultado = fallo(e);
        return p;
    }
    // the computation reads the scratch rows, which only the write transaction sees; it is
    // rolled back before the window shows, so nothing is held while the user looks
    try {
        AccionEscritura accion(m_c);
        try {
            Origen o;
            o.combinado = true;
            const auto rango = copiaLineas(c.lineas, c.almacenId);
            o.desde = rango.first;
            o.hasta = rango.second;
            filasPrevio(m_c.fbUpdateTrans, o, c.almacenId, ordenarAlf, p);
            borraCopia(rango);
        } catch (const std::exception& e) {
            p.resultado = fallo(e);
        }
        accion.rollback();
    } catch (const std::exception& e) {
        p.resultado = fallo(e);
    }
    return p;
}

// ---- Rewrite of a sent count's document ----

ResultadoEnvio EnvioConteos::ActualizarInventarioMicrosip(const Conteo& conteo) {
    if (const ResultadoConteo lineas = m_conteos.VerificaLineas(conteo); !lineas) return deConteo(lineas);
    if (!conteo.idMicrosip) return aviso(ServicioConteos::TextoModificadoMientras);
    const qint64 docto = *conteo.idMicrosip;
    bool conSucursales = false;
    try {
        conSucursales =
            ObjetosBase(m_c).ExisteCampo(QStringLiteral("DOCTOS_PV"), QStringLiteral("SUCURSAL_ID"));
    } catch (const std::exception& e) {
        return fallo(e);
    }
    try {
        AccionEscritura accion(m_c);
        try {
            fb::Statement q(m_c.fbDatabase, &m_c.fbUpdateTrans);
            q.setTrimChar(true);
            // the header first, only while the ERP has neither applied nor cancelled it: its row
            // lock then keeps the ERP's own apply out until this commit
            QString sql =
                QStringLiteral("update doctos_invfis set usuario_ult_modif = :usuario, "
                               "fecha_hora_ult_modif = current_timestamp, descripcion = :descripcion, "
                               "almacen_id = :almacen");
            if (conteo.fecha.isValid()) sql += QStringLiteral(", fecha = :fecha");
            if (conSucursales) sql += QStringLiteral(", sucursal_id = :sucursal");
            sql += QStringLiteral(" where docto_invfis_id = :docto and aplicado = 'N' and cancelado = 'N'");
            q.setSql(sql);
            q.setParam(QStringLiteral("usuario"), m_usuario);
            q.setParam(QStringLiteral("descripcion"), conteo.descripcion);
            q.setParam(QStringLiteral("almacen"), qint64(conteo.almacenId));
            if (conteo.fecha.isValid()) q.setParam(QStringLiteral("fecha"), conteo.fecha);
            if (conSucursales)
                q.setParam(QStringLiteral("sucursal"), conteo.sucursalId > 0
                                                           ? fb::ParamValue(qint64(conteo.sucursalId))
                                                           : std::monostate{});
            q.setParam(QStringLiteral("docto"), docto);
            q.exec();
            if (q.rowsAffected() != 1) {
                q.setSql(QStringLiteral(
                    "select aplicado, cancelado from doctos_invfis where docto_invfis_id = :docto"));
                q.setParam(QStringLiteral("docto"), docto);
                q.exec();
                ResultadoEnvio r = aviso(ServicioConteos::TextoModificadoMientras); // deleted in the ERP
                if (q.next()) {
                    if (q.field(1).asString() == QLatin1String("S"))
                        r = aviso(TextoEditarCancelado);
                    else if (q.field(0).asString() == QLatin1String("S"))
                        r = aviso(TextoEditarAplicado);
                }
                q.close();
                accion.rollback();
                return r;
            }
            // under the header's lock: the document's lines must still be those the window loaded
            LineasVistas ahora;
            q.setSql(QStringLiteral("select docto_invfis_det_id, unidades from doctos_invfis_det where "
                                    "docto_invfis_id = :docto"));
            q.setParam(QStringLiteral("docto"), docto);
            q.exec();
            while (q.next())
                ahora << LineaVista{q.field(0).asInt64(), q.field(1).asDouble()};
            q.close();
            if (!MismasLineas(ahora, conteo.cargadas)) {
                accion.rollback();
                return aviso(ServicioConteos::TextoModificadoMientras);
            }
            q.setSql(QStringLiteral("delete from doctos_invfis_det where docto_invfis_id = :docto"));
            q.setParam(QStringLiteral("docto"), docto);
            q.exec();

            fb::Statement inserta(m_c.fbDatabase, &m_c.fbUpdateTrans);
            inserta.setSql(
                QStringLiteral("insert into doctos_invfis_det (docto_invfis_det_id, docto_invfis_id, "
                               "clave_articulo, articulo_id, unidades) "
                               "values (-1, :docto, :clave, :articulo, :unidades) "
                               "returning docto_invfis_det_id, unidades"));
            inserta.prepare();
            inserta.setParam(QStringLiteral("docto"), docto);
            LineasVistas guardadas;
            for (const LineaConteo& l : conteo.lineas) {
                if (l.articuloId <= 0) continue;
                inserta.setParam(QStringLiteral("clave"), l.clave);
                inserta.setParam(QStringLiteral("articulo"), qint64(l.articuloId));
                inserta.setParam(QStringLiteral("unidades"), l.cantidad);
                inserta.exec();
                if (inserta.next())
                    guardadas << LineaVista{inserta.field(0).asInt64(), inserta.field(1).asDouble()};
                inserta.close();
            }
            accion.commit();

            ResultadoEnvio r;
            r.ok = true;
            r.guardadas = guardadas;
            r.id = conteo.id;
            r.folio = conteo.folio;
            r.docto = docto;
            return r;
        } catch (const std::exception& e) {
            accion.rollback();
            return fallo(e);
        }
    } catch (const std::exception& e) {
        return fallo(e);
    }
}
