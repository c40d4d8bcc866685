# Identity of the product. Both deliverables and every piece of code read these
# values from here (the code through the JucePlugin_* definitions).
set(KESTRIX_PLUGIN_NAME       "Kestrix")
set(KESTRIX_DESCRIPTION       "Kestrix")
set(KESTRIX_COMPANY_NAME      "Marovane")
set(KESTRIX_COMPANY_WEBSITE   "https://www.marovane.com")
set(KESTRIX_VERSION           "1.0.0")
set(KESTRIX_MANUFACTURER_CODE "Manu")
set(KESTRIX_PLUGIN_CODE       "F0hw")
set(KESTRIX_BUNDLE_ID         "com.Marovane.Kestrix")
# LV2 hosts find the plug-in by this URI, so it never changes once released.
set(KESTRIX_LV2_URI           "${KESTRIX_COMPANY_WEBSITE}/plugins/kestrix")
