#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

// The component stream of a report template: a tree of objects with typed
// properties, read from its text form ("object Name: TClass" ... "end") or its
// binary form ("TPF0"), and written back in the binary form.
namespace rpt {

// A template that cannot be read, laid out or printed.
class ErrorReporte : public std::runtime_error {
public:
    explicit ErrorReporte(const QString& texto);
    const QString& texto() const { return m_texto; }

private:
    QString m_texto;
};

// A stream that cannot be read; the text names the place.
class ErrorFlujo : public ErrorReporte {
public:
    using ErrorReporte::ErrorReporte;
};

struct ElementoColeccion;

// One property value. The kind of integer (8, 16, 32, 64 bits) and of string
// (short, long, wide, UTF-8) is a matter of the binary encoding and not kept;
// the kind of floating number is kept, since its meaning depends on it.
struct Valor {
    enum class Tipo {
        Nulo,
        Lista,
        Entero,
        Flotante,
        Cadena,
        Identificador,
        Booleano,
        Binario,
        Conjunto,
        Nil,
        Coleccion
    };
    enum class Precision { Extendido, Doble, Sencillo, Moneda, Fecha };

    Tipo tipo = Tipo::Nulo;
    qint64 entero = 0;   // Entero; Moneda keeps its count of 1/10000 here
    double flotante = 0; // Flotante (not Moneda); Fecha counts days since 30 Dec 1899
    Precision precision = Precision::Extendido;
    bool booleano = false;
    QString texto; // Cadena, Identificador
    QByteArray binario;
    QStringList conjunto;
    std::vector<Valor> lista;
    std::vector<ElementoColeccion> coleccion;

    static Valor deEntero(qint64 v);
    static Valor deFlotante(double v, Precision p = Precision::Extendido);
    static Valor deMoneda(qint64 diezmilesimos);
    static Valor deCadena(const QString& s);
    static Valor deIdentificador(const QString& s);
    static Valor deBooleano(bool b);

    // Loose readings for the report model: an identifier or string as text, a
    // number from an integer or float, True/False from a boolean or identifier.
    QString comoTexto() const;
    double comoNumero() const;
    bool comoBooleano() const;
    // A string list ("( 'a' 'b' )") as lines; a single string as one line.
    QStringList comoLineas() const;

    friend bool operator==(const Valor& a, const Valor& b);
};

struct Propiedad {
    QString nombre; // may be dotted: "Font.Name"
    Valor valor;
    friend bool operator==(const Propiedad&, const Propiedad&) = default;
};

struct ElementoColeccion {
    std::optional<qint64> orden; // "item [n]"
    std::vector<Propiedad> propiedades;
    friend bool operator==(const ElementoColeccion&, const ElementoColeccion&) = default;
};

// One object of the stream.
struct Objeto {
    QString clase;
    QString nombre;
    bool heredado = false;              // "inherited"
    bool enLinea = false;               // "inline"
    std::optional<qint64> posicion;     // "[n]" after the class
    std::vector<Propiedad> propiedades; // in stream order
    std::vector<Objeto> hijos;

    // The value of a property by name (case-insensitive), or null.
    const Valor* propiedad(const QString& nombre) const;

    friend bool operator==(const Objeto&, const Objeto&) = default;
};

// Text form; the bytes are UTF-8 when they decode as such, else Windows-1252.
Objeto leeTexto(const QByteArray& datos);
// Binary form, starting with "TPF0".
Objeto leeBinario(const QByteArray& datos);
// Either form, by its first bytes.
Objeto leeFlujo(const QByteArray& datos);
bool esBinario(const QByteArray& datos);

// Binary form of a tree, "TPF0" included.
QByteArray escribeBinario(const Objeto& raiz);

} // namespace rpt
