#pragma once

// The article picker as the document editors reach it: the articles area implements it and the
// program registers it at start, as modules are registered (comun/modulos.h).

#include <QString>
#include <functional>

class TMForm;

// What the picker hands its editor for each article added: the article id, the quantity (always
// 1), the key matched by a key search or empty, and the capture time (always empty). The answer
// says whether the editor added the line; the picker does not use it.
using tProcAddArt =
    std::function<bool(int ID, double Cantidad, const QString& Clave, const QString& FechayHora)>;

class SelectorArticulos {
public:
    virtual ~SelectorArticulos() = default;
    // Opens the picker (module 9) for `editor`, already hidden, and hands it `agrega`; false when
    // the picker did not open.
    virtual bool abrePara(TMForm* editor, tProcAddArt agrega) = 0;
    // The editor the open picker serves; null when it is closed or serves none.
    virtual TMForm* atendido() const = 0;
    // `editor` goes: the picker hands it nothing more.
    virtual void olvida(const TMForm* editor) = 0;
};

// The registered picker; null when none is.
SelectorArticulos* selectorArticulos();
void setSelectorArticulos(SelectorArticulos* s);

// One editor at a time behind the picker: while the picker serves an editor whose run waits
// behind it, another window's request is refused with TextoSelectorEnUso (the first editor would
// never be shown again) and the picker keeps serving the first. True when `forma` may open it.
bool SelectorLibrePara(const TMForm* forma);
extern const QString TextoSelectorEnUso;
