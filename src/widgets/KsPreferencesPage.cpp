/*
 * Lets a page expand both ways, to take the room its container offers.
 */
#include "widgets/KsPreferencesPage.h"

KsPreferencesPage::KsPreferencesPage(QWidget* parent)
    : KsVPane(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

KsPreferencesPage::~KsPreferencesPage() = default;
