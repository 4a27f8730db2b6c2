/*
 * Gives a view an empty paint handler and methods to enable and disable it.
 */
#include "duopane/decviewbase.h"

CDecViewBase::CDecViewBase(QWidget* parent) : CView(parent) {}

CDecViewBase::~CDecViewBase() = default;

void CDecViewBase::paintEvent(QPaintEvent*) {}

void CDecViewBase::OnDisable() { setEnabled(false); }

void CDecViewBase::OnEnable() { setEnabled(true); }
