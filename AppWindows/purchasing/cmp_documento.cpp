/*
 * Works out the amounts of lines and documents and hands out line positions, with a next position
 * that only ever grows.
 */
#include "cmp_documento.h"

#include <QSet>
#include <algorithm>

void LineaCompra::Calcula() {
    neto = cmp::Neto(precio, cantidad, descuento);
    impuestos = cmp::Impuestos(porcImpuesto, neto);
}

LineaCompra& DocumentoCompra::AgregaLinea(const LineaCompra& l) {
    int mayor = 0;
    for (const LineaCompra& x : lineas)
        mayor = std::max(mayor, x.partida);
    // Positions 1, 2 and 5 with siguientePartida 4 give max(4, 6, 1) = 6, and the next one is 7.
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
        // One repeat or one position below 1 renumbers the whole document: 3, 3, 7 become 1, 2, 3.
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
        // Overwrites the line's stored amounts, so the total always matches price and quantity.
        l.Calcula();
        t.append({l.neto, l.impuestos, l.cantidad});
    }
    return cmp::CalculaTotal(t, tipoDescuento, descuentoExtra);
}
