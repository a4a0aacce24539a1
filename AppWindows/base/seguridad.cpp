/*
 * Loads and stores what the permission editor works on: menus, their modules and options, the
 * ERP's users, and one 32-bit word of permissions per module. Company reads go through fbViewTrans
 * after TStart, the user list through the configuration transaction, and the one write through an
 * AccionEscritura. Palabras is indexed by module number, so both the load and the save check
 * ModuloGuardado before they touch it.
 */
#include "seguridad.h"

#include "conexiones.h"

#include "fb/statement.h"

#include <QSet>
#include <algorithm>

namespace seguridad {

QList<Menu> Menus(Conexiones& c) {
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setTrimChar(true);
    QList<Menu> r;
    QSet<int> vistos;
    // Runs whatever SQL q holds at the moment and appends to r. Both queries share vistos, so a
    // key already listed is skipped, and q is closed to take the next text.
    auto lee = [&] {
        q.exec();
        while (q.next()) {
            Menu m{q.field(0).asInt(), q.field(1).asString(), q.field(2).isNull() ? 0 : q.field(2).asInt()};
            if (vistos.contains(m.clave)) continue;
            vistos.insert(m.clave);
            r << m;
        }
        q.close();
    };
    q.setSql(QStringLiteral("select clave, titulo, depende from kvo_menusistema where titulo = 'Sistema' "
                            "order by clave"));
    lee();
    // "is distinct from" also keeps menus whose titulo is null, which a plain <> would drop.
    q.setSql(QStringLiteral(
        "select m.clave, m.titulo, m.depende from kvo_menusistema m "
        "where m.titulo is distinct from 'Sistema' and m.clave <> 19 and exists "
        "(select 1 from kvo_menubotones b where b.clave = m.clave and b.sistema = 'INV') order by m.clave"));
    lee();
    return r;
}

QList<Modulo> ModulosDeMenu(Conexiones& c, int clave) {
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("select tag, titulo from kvo_menubotones where clave = :c and sistema = 'INV'"));
    q.setParam(QStringLiteral("c"), qint64(clave));
    q.exec();
    QList<std::pair<QString, Modulo>> orden;
    while (q.next()) {
        Modulo m;
        m.tag = q.field(0).asInt();
        m.titulo = q.field(1).asString().remove(QLatin1Char('&'));
        // The separator, character 5, sorts below the digits, so tag 1 comes before tag 10
        // whatever their titles are; the title decides between rows with the same tag.
        orden.append({QString::number(m.tag) + QChar(5) + m.titulo, m});
    }
    q.close();
    std::sort(orden.begin(), orden.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Modulo> r;
    fb::Statement o(c.fbDatabase, &c.fbViewTrans);
    o.setTrimChar(true);
    o.setSql(QStringLiteral("select titulo from kvo_menubotondef where tag = :t order by lugar"));
    for (auto& [texto, m] : orden) {
        // One statement serves all modules: only the tag changes, and the cursor is closed before
        // the next run.
        o.setParam(QStringLiteral("t"), qint64(m.tag));
        o.exec();
        while (o.next())
            m.opciones << o.field(0).asString();
        o.close();
        r << m;
    }
    return r;
}

QStringList Usuarios(Conexiones& c) {
    if (!c.fbConfigTrans.active()) c.fbConfigTrans.start();
    fb::Statement q(c.fbConfig, &c.fbConfigTrans);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("select nombre from usuarios where tipo = 'U' order by nombre"));
    q.exec();
    QStringList r;
    while (q.next())
        r << q.field(0).asString();
    q.close();
    return r;
}

QString ClaveUsuario(const QString& nombre) {
    return nombre.trimmed().toUpper();
}

Palabras LeePalabras(Conexiones& c, const QString& usuario) {
    Palabras v{};
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setSql(QStringLiteral("select modulo, acceso from kvo_permisos where usuario = :u"));
    q.setParam(QStringLiteral("u"), usuario);
    q.exec();
    while (q.next()) {
        const qint64 m = q.field(0).asInt64();
        if (!ModuloGuardado(m)) continue;
        // ACCESO is a signed integer holding an unsigned mask
        v[std::size_t(m)] = q.field(1).isNull() ? 0u : quint32(q.field(1).asInt64());
    }
    q.close();
    return v;
}

void GuardaPalabras(Conexiones& c, const QString& usuario, const Palabras& valor, const QStringList& modulos) {
    AccionEscritura accion(c);
    fb::Statement q(c.fbDatabase, &c.fbUpdateTrans);
    q.setSql(QStringLiteral("update or insert into kvo_permisos (modulo, usuario, acceso) values (:m, :u, :a) "
                            "matching (modulo, usuario)"));
    for (const QString& t : modulos) {
        bool ok = false;
        const int m = t.toInt(&ok);
        if (!ok || !ModuloGuardado(m)) continue;
        q.setParam(QStringLiteral("m"), qint64(m));
        q.setParam(QStringLiteral("u"), usuario);
        // Going through qint32 keeps the bit pattern within a signed 32-bit value: 0x80000000 is
        // sent as -2147483648, and LeePalabras turns it back into the same mask.
        q.setParam(QStringLiteral("a"), qint64(qint32(valor[std::size_t(m)])));
        q.exec();
    }
    accion.commit();
}

// Sets the lowest n bits: n = 3 gives 8 - 1 = 7. From 32 up the full mask is answered apart,
// because shifting a 32-bit value by 32 is undefined.
quint32 MascaraOpciones(int n) {
    if (n <= 0) return 0;
    if (n >= 32) return 0xFFFFFFFFu;
    return (quint32(1) << n) - 1;
}

// Larger groups use less height per option: 5 options give 125, 6 give 132.
int AlturaGrupo(int n) {
    if (n <= 1) return 40;
    if (n == 2) return 65;
    if (n <= 5) return 25 * n;
    return 22 * n;
}

} // namespace seguridad
