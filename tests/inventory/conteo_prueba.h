#pragma once

// Company databases of the ERP double with the program's own schema, one copy per test, the
// program's connections as a user would have them, and a plain SQL reader with an attachment of
// its own (it sees committed work only).

#include "support/sql_prueba.h"
#include "support/testenv.h"

#include "base/actualizacion.h"
#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/folios.h"
#include "base/registro.h"
#include "fb/database.h"
#include "fb/statement.h"
#include "fb/transaction.h"
#include "inventory/inv_conteos.h"

#include <QFile>
#include <QMap>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace conteo_prueba {

inline const QString Ferre = QStringLiteral("FERREALAMO");        // no branches
inline const QString Materiales = QStringLiteral("MATERIALESALAMO"); // branches 151 and 152

using Params = std::initializer_list<std::pair<const char*, fb::ParamValue>>;

// Both demo companies with the own schema, made once per test process, and one ordinary user
// holding the ERP's role in them.
struct Plantillas {
    std::unique_ptr<testenv::ErpCopy> erp;
    testenv::Usuario usuario;
    QMap<QString, QString> rutas;
};

inline void conectaSysdba(Conexiones& c, fb::Database& db, const QString& ruta) {
    db.setParams(Conexiones::parametros(ruta, QStringLiteral("SYSDBA"), testenv::sysdbaPassword()));
    const ResultadoConexion r = c.Conectar(db);
    if (!r.ok) throw std::runtime_error(r.mensaje.toStdString());
}

inline Plantillas& plantillas() {
    static Plantillas p;
    static std::once_flag una;
    std::call_once(una, [] {
        p.erp = std::make_unique<testenv::ErpCopy>();
        // the role goes into the files before the server attaches them
        p.usuario = testenv::usuarioOrdinario(*p.erp);
        for (const QString& empresa : {Ferre, Materiales}) {
            const QString ruta = p.erp->empresa(empresa);
            Conexiones c;
            conectaSysdba(c, c.fbDatabase, ruta);
            ActualizaDB a(c);
            if (!a.Procesa()) throw std::runtime_error("the own schema is incomplete");
            c.cerrar();
            p.rutas.insert(empresa, ruta);
        }
    });
    return p;
}

// This test's own copy of one company.
class Base {
public:
    explicit Base(const QString& empresa = Ferre) {
        m_ruta = m_dir.file(empresa + QStringLiteral(".fdb"));
        if (!QFile::copy(plantillas().rutas.value(empresa), m_ruta))
            throw std::runtime_error("cannot copy the test database");
        QFile::setPermissions(m_ruta, QFile::ReadOwner | QFile::WriteOwner);
    }
    const QString& ruta() const { return m_ruta; }

private:
    testenv::TempDir m_dir;
    QString m_ruta;
};

// One user's program: connections, settings store and count service.
struct Sesion {
    Conexiones c;
    std::unique_ptr<AlmacenRegistro> reg;
    std::unique_ptr<ServicioConteos> s;

    // SYSDBA through the server, signed in as `firma`
    Sesion(const QString& ruta, const QString& firma) {
        conectaSysdba(c, c.fbDatabase, ruta);
        abre(firma);
    }
    Sesion(const QString& ruta, const testenv::Usuario& u) {
        c.fbDatabase.setParams(Conexiones::parametros(ruta, u.nombre, u.password));
        const ResultadoConexion r = c.Conectar(c.fbDatabase);
        if (!r.ok) throw std::runtime_error(r.mensaje.toStdString());
        abre(u.nombre);
    }
    ~Sesion() { reg.reset(); }

    ServicioConteos* operator->() { return s.get(); }

private:
    void abre(const QString& firma) {
        reg = std::make_unique<AlmacenRegistro>(c);
        s = std::make_unique<ServicioConteos>(c, *reg, firma);
    }
};

// The shared test SQL helper, with this folder's own answers: text as stored (not trimmed), an
// empty value for no row, and the helpers of counts and ERP documents below.
class Sql : public testenv::Sql {
public:
    explicit Sql(const QString& ruta) : testenv::Sql(testenv::server(ruta)) {}

    // Every row, columns as text joined by "|"; null as "<null>".
    QStringList filas(const QString& sql, Params ps = {}) {
        fb::Statement q(db, &tr);
        q.setTrimChar(true);
        q.setSql(sql);
        for (const auto& [n, v] : ps)
            q.setParam(QLatin1String(n), v);
        q.exec();
        QStringList r;
        while (q.next()) {
            QStringList c;
            for (int i = 0; i < q.columnCount(); ++i)
                c << (q.field(i).isNull() ? QStringLiteral("<null>") : q.field(i).asString());
            r << c.join(QLatin1Char('|'));
        }
        q.close();
        tr.commit();
        return r;
    }
    QString valor(const QString& sql, Params ps = {}) {
        const QStringList r = filas(sql, ps);
        return r.isEmpty() ? QString() : r.first();
    }
    qint64 entero(const QString& sql, Params ps = {}) { return valor(sql, ps).toLongLong(); }

    // "Folio Inventario" as committed; "<none>" when the value row does not exist.
    QString folio() {
        const QStringList r = filas(QStringLiteral(
            "select v.valor from kvo_registro s join kvo_registro w on w.padre_id = s.registro_id "
            "join kvo_registro v on v.padre_id = w.registro_id where s.padre_id = 0 and s.nombre = 'Pravolen' "
            "and w.nombre = 'Inventarios' and v.nombre = 'Folio Inventario'"));
        return r.isEmpty() ? QStringLiteral("<none>") : r.first();
    }

    int articulo(const QString& clave) {
        return int(entero(QStringLiteral("select articulo_id from claves_articulos where clave_articulo = :c"),
                          {{"c", clave}}));
    }

    // An ERP physical-inventory document of a warehouse, with one line per article given.
    qint64 documento(int almacen, const QString& aplicado, const QString& cancelado,
                     const QList<std::pair<int, double>>& lineas = {}) {
        const qint64 id = exec(QStringLiteral(
                                   "insert into doctos_invfis (docto_invfis_id, almacen_id, folio, fecha, aplicado, "
                                   "cancelado) values (-1, :a, :f, current_date, :ap, :ca) returning docto_invfis_id"),
                               {{"a", qint64(almacen)},
                                {"f", QStringLiteral("T%1").arg(++m_doctos, 8, 10, QLatin1Char('0'))},
                                {"ap", aplicado},
                                {"ca", cancelado}});
        for (const auto& [art, unidades] : lineas)
            exec(QStringLiteral("insert into doctos_invfis_det (docto_invfis_det_id, docto_invfis_id, clave_articulo, "
                                "articulo_id, unidades) values (-1, :d, (select first 1 clave_articulo from "
                                "claves_articulos where articulo_id = :a), :a, :u)"),
                 {{"d", id}, {"a", qint64(art)}, {"u", unidades}});
        return id;
    }

    // Moves the quantity on hand of an article in a warehouse from `actual` to `objetivo` with an
    // applied adjustment document.
    void ajustaExistencia(int articulo, int almacen, double actual, double objetivo) {
        const double d = objetivo - actual;
        if (d == 0) return;
        const bool entrada = d > 0;
        const qint64 docto = exec(
            QStringLiteral("insert into doctos_in (docto_in_id, almacen_id, concepto_in_id, folio, "
                           "naturaleza_concepto, fecha, cancelado, aplicado) values (-1, :a, :c, :f, :n, current_date, "
                           "'N', 'S') returning docto_in_id"),
            {{"a", qint64(almacen)},
             {"c", qint64(entrada ? 903 : 912)},
             {"f", QStringLiteral("Z%1").arg(++m_doctos, 8, 10, QLatin1Char('0'))},
             {"n", entrada ? QStringLiteral("E") : QStringLiteral("S")}});
        exec(QStringLiteral("insert into doctos_in_det (docto_in_det_id, docto_in_id, almacen_id, concepto_in_id, "
                            "articulo_id, tipo_movto, unidades, costo_unitario, costo_total, cancelado, aplicado, fecha) "
                            "values (-1, :d, :a, :c, :art, :t, :u, 0, 0, 'N', 'S', current_date)"),
             {{"d", docto},
              {"a", qint64(almacen)},
              {"c", qint64(entrada ? 903 : 912)},
              {"art", qint64(articulo)},
              {"t", entrada ? QStringLiteral("E") : QStringLiteral("S")},
              {"u", entrada ? d : -d}});
    }

    // An ERP inventory document of one line under `folio`, created at `creado`: an entry ('E',
    // concept 903) or an exit ('S', concept 912) of the article in the warehouse.
    void movimiento(int almacen, char naturaleza, const QString& folio, const QString& clave, double unidades,
                    const QDateTime& creado, const char* aplicado = "S", const char* cancelado = "N") {
        const qint64 concepto = naturaleza == 'E' ? 903 : 912;
        const QString n = QString(QLatin1Char(naturaleza));
        const qint64 docto = exec(
            QStringLiteral("insert into doctos_in (docto_in_id, almacen_id, concepto_in_id, folio, naturaleza_concepto, "
                           "fecha, cancelado, aplicado, fecha_hora_creacion) values (-1, :a, :c, :f, :n, :fecha, :ca, :ap, "
                           ":creado) returning docto_in_id"),
            {{"a", qint64(almacen)},
             {"c", concepto},
             {"f", folio},
             {"n", n},
             {"fecha", creado.date()},
             {"ca", QString::fromLatin1(cancelado)},
             {"ap", QString::fromLatin1(aplicado)},
             {"creado", creado}});
        exec(QStringLiteral("insert into doctos_in_det (docto_in_det_id, docto_in_id, almacen_id, concepto_in_id, "
                            "articulo_id, tipo_movto, unidades, costo_unitario, costo_total, cancelado, aplicado, "
                            "fecha) values (-1, :d, :a, :c, :art, :n, :u, 0, 0, :ca, :ap, :fecha)"),
             {{"d", docto},
              {"a", qint64(almacen)},
              {"c", concepto},
              {"art", qint64(articulo(clave))},
              {"n", n},
              {"u", unidades},
              {"ca", QString::fromLatin1(cancelado)},
              {"ap", QString::fromLatin1(aplicado)},
              {"fecha", creado.date()}});
    }

    // A count as another program left it (an upload, a send): header with the stored letter and
    // ERP document, one line of quantity 3 per key.
    qint64 conteo(const QString& estatus, std::optional<qint64> docto = std::nullopt,
                  std::optional<qint64> sucursal = qint64(0), int almacen = 161, QDate fecha = QDate(2025, 5, 1),
                  const QStringList& claves = {QStringLiteral("TOR0001"), QStringLiteral("TOR0002")},
                  const QString& escritorio = QStringLiteral("S")) {
        const QString folio = QStringLiteral("C%1").arg(++m_folios, 8, 10, QLatin1Char('0'));
        const qint64 id = exec(
            QStringLiteral("insert into kvo_inventario_fisico (kvo_in_id, folio, estatus, almacen_id, fecha, "
                           "fecha_creacion, docto_invfis_id, sucursal, u_captura, escritorio) values (-1, :f, :e, :a, "
                           ":d, :d, :docto, :s, 'ANA', :esc) returning kvo_in_id"),
            {{"f", folio},
             {"e", estatus},
             {"a", qint64(almacen)},
             {"d", fecha},
             {"docto", docto ? fb::ParamValue(*docto) : fb::ParamValue(std::monostate{})},
             {"s", sucursal ? fb::ParamValue(*sucursal) : fb::ParamValue(std::monostate{})},
             {"esc", escritorio.isEmpty() ? fb::ParamValue(std::monostate{}) : fb::ParamValue(escritorio)}});
        for (const QString& clave : claves)
            exec(QStringLiteral("insert into kvo_inventario_fisico_det (kvo_ind_id, kvo_in_id, articulo_id, almacen_id, "
                                "articulo_clave, cantidad, f_captura, u_captura, fecha, folio) values (-1, :i, :art, "
                                ":a, :c, 3, current_timestamp, 'ANA', current_date, :f)"),
                 {{"i", id}, {"art", qint64(articulo(clave))}, {"a", qint64(almacen)}, {"c", clave}, {"f", folio}});
        return id;
    }

private:
    int m_doctos = 0;
    int m_folios = 0;
};

// A count of almacen whose lines are the given keys, captured as the editor does.
inline Conteo conteoDe(ServicioConteos& s, int almacen, const QList<std::pair<QString, double>>& lineas) {
    Conteo c;
    c.almacenId = almacen;
    c.fecha = QDate(2025, 6, 15);
    c.fechaCreacion = QDateTime(QDate(2025, 6, 15), QTime(9, 30, 12));
    c.descripcion = QStringLiteral("Pasillo 4");
    int segundo = 0;
    for (const auto& [clave, cantidad] : lineas) {
        const ClaveCapturada k = s.BuscaClave(clave);
        if (k.articuloId == 0) throw std::runtime_error("unknown key " + clave.toStdString());
        const ValidacionArticulo v = s.ValidaArticulo(k.articuloId, almacen, true, false);
        if (v.resultado != ValidacionArticulo::Acepta) throw std::runtime_error(v.texto.toStdString());
        c.lineas << ServicioConteos::NuevaLinea(v.articulo, cantidad,
                                                QDateTime(QDate(2025, 6, 15), QTime(9, 31, segundo++, 250)));
    }
    return c;
}

} // namespace conteo_prueba
