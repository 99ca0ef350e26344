// The stylesheets of the views whose code loads apart stay in the start-up stylesheet, in the
// order they always had: rules of equal weight then win as before, whichever view opens first.
import "../wizards/wizards.css";
import "@fontsource/dejavu-sans/400.css";
import "@fontsource/dejavu-sans/700.css";
import "@fontsource/dejavu-sans/400-italic.css";
import "@fontsource/dejavu-sans/700-italic.css";
import "@fontsource/dejavu-mono/400.css";
import "@fontsource/dejavu-mono/700.css";
import "../../kit/fields.css";
import "../inspector/inspector.css";
import "../themes/themes.css";
import "../design/explorer/explorer.css";
import "../design/design.css";
import "../preview/preview.css";
import "../data/data.css";
import "../data/explorer/explorer.css";
import "../data/query/query.css";
import "../data/analysis/analysis.css";
