#include "features/passwords/PasswordStrengthDisplay.h"

#include "app/kit/Palette.h"
#include "credentials/generator/PasswordGenerator.h"
#include "credentials/services/UnicodeText.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

int showPasswordStrength(const QString& password, QProgressBar& bar, QLabel& text)
{
    const int score = PasswordGenerator::strength(password);
    bar.setRange(0, 4);
    bar.setValue(score);
    QPalette palette = bar.palette();
    palette.setColor(QPalette::Highlight, score < 3 ? Palette::warning() : Palette::interfaceAccent());
    bar.setPalette(palette);
    text.setText(QCoreApplication::translate("PasswordStrength", "%1 · %2 characters")
                     .arg(PasswordGenerator::strengthLabel(score))
                     .arg(UnicodeText::graphemeCount(password)));
    return score;
}
