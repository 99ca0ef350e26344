package com.orvane.print;

import java.awt.Color;
import java.awt.Composite;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics;
import java.awt.Graphics2D;
import java.awt.GraphicsConfiguration;
import java.awt.Image;
import java.awt.Paint;
import java.awt.Rectangle;
import java.awt.RenderingHints;
import java.awt.Shape;
import java.awt.Stroke;
import java.awt.font.FontRenderContext;
import java.awt.font.GlyphVector;
import java.awt.font.TextAttribute;
import java.awt.font.TextLayout;
import java.awt.geom.AffineTransform;
import java.awt.geom.Rectangle2D;
import java.awt.image.BufferedImage;
import java.awt.image.BufferedImageOp;
import java.awt.image.ImageObserver;
import java.awt.image.RenderedImage;
import java.awt.image.renderable.RenderableImage;
import java.text.AttributedCharacterIterator;
import java.text.CharacterIterator;
import java.util.Map;

/**
 * A Graphics2D that draws every string in the report fonts (see {@link ReportFontsText}): laid out
 * bidirectionally and shaped, and filled as the glyphs' outlines, so that the picture is the same
 * on a page image and in a PDF. Its font metrics measure strings the same way, so that what is
 * measured is what is drawn. Everything else goes to the Graphics2D it wraps.
 */
final class ReportFontsGraphics2D extends Graphics2D {
  private final Graphics2D delegate;
  private final ReportFontsText text;

  ReportFontsGraphics2D(Graphics2D delegate, ReportFontsText text) {
    this.delegate = delegate;
    this.text = text;
  }

  @Override
  public Graphics create() {
    return new ReportFontsGraphics2D((Graphics2D) delegate.create(), text);
  }

  @Override
  public void drawString(String str, int x, int y) {
    drawString(str, (float) x, (float) y);
  }

  @Override
  public void drawString(String str, float x, float y) {
    if (str == null) {
      throw new NullPointerException("str");
    }
    if (str.isEmpty()) {
      return;
    }
    fillText(text.layout(str, getFont(), getFontRenderContext()), x, y);
  }

  @Override
  public void drawString(AttributedCharacterIterator iterator, int x, int y) {
    drawString(iterator, (float) x, (float) y);
  }

  /** An attributed text is drawn in its first character's font (or the current one). */
  @Override
  public void drawString(AttributedCharacterIterator iterator, float x, float y) {
    StringBuilder s = new StringBuilder();
    Font font = null;
    for (char c = iterator.first(); c != CharacterIterator.DONE; c = iterator.next()) {
      if (font == null && iterator.getAttribute(TextAttribute.FONT) instanceof Font f) {
        font = f;
      }
      s.append(c);
    }
    if (s.length() > 0) {
      fillText(text.layout(s.toString(), font == null ? getFont() : font, getFontRenderContext()), x, y);
    }
  }

  @Override
  public void drawChars(char[] data, int offset, int length, int x, int y) {
    drawString(new String(data, offset, length), x, y);
  }

  private void fillText(TextLayout layout, float x, float y) {
    delegate.fill(layout.getOutline(AffineTransform.getTranslateInstance(x, y)));
  }

  @Override
  public FontMetrics getFontMetrics(Font f) {
    return new Metrics(f, delegate.getFontMetrics(f), text, delegate.getFontRenderContext());
  }

  /** The wrapped metrics for heights; widths of strings as they are drawn. */
  private static final class Metrics extends FontMetrics {
    private static final long serialVersionUID = 1L;
    private final transient FontMetrics base;
    private final transient ReportFontsText text;
    private final transient FontRenderContext frc;

    Metrics(Font font, FontMetrics base, ReportFontsText text, FontRenderContext frc) {
      super(font);
      this.base = base;
      this.text = text;
      this.frc = frc;
    }

    private double advance(String s) {
      return s.isEmpty() ? 0 : text.layout(s, getFont(), frc).getAdvance();
    }

    @Override
    public int getAscent() {
      return base.getAscent();
    }

    @Override
    public int getDescent() {
      return base.getDescent();
    }

    @Override
    public int getLeading() {
      return base.getLeading();
    }

    @Override
    public int getMaxAdvance() {
      return base.getMaxAdvance();
    }

    @Override
    public int charWidth(char ch) {
      return stringWidth(String.valueOf(ch));
    }

    @Override
    public int charWidth(int codePoint) {
      return stringWidth(new String(Character.toChars(codePoint)));
    }

    @Override
    public int charsWidth(char[] data, int off, int len) {
      return stringWidth(new String(data, off, len));
    }

    @Override
    public int stringWidth(String str) {
      return (int) Math.ceil(advance(str));
    }

    @Override
    public Rectangle2D getStringBounds(String str, Graphics context) {
      Rectangle2D b = base.getStringBounds(str, context);
      return new Rectangle2D.Double(b.getX(), b.getY(), advance(str), b.getHeight());
    }

    @Override
    public Rectangle2D getStringBounds(String str, int beginIndex, int limit, Graphics context) {
      return getStringBounds(str.substring(beginIndex, limit), context);
    }

    @Override
    public Rectangle2D getStringBounds(char[] chars, int beginIndex, int limit, Graphics context) {
      return getStringBounds(new String(chars, beginIndex, limit - beginIndex), context);
    }

    @Override
    public Rectangle2D getStringBounds(CharacterIterator ci, int beginIndex, int limit, Graphics context) {
      StringBuilder s = new StringBuilder();
      for (char c = ci.setIndex(beginIndex); c != CharacterIterator.DONE && ci.getIndex() < limit; c = ci.next()) {
        s.append(c);
      }
      return getStringBounds(s.toString(), context);
    }
  }

  // Everything else is the wrapped Graphics2D's.

  @Override
  public void draw(Shape s) {
    delegate.draw(s);
  }

  @Override
  public boolean drawImage(Image img, AffineTransform xform, ImageObserver obs) {
    return delegate.drawImage(img, xform, obs);
  }

  @Override
  public void drawImage(BufferedImage img, BufferedImageOp op, int x, int y) {
    delegate.drawImage(img, op, x, y);
  }

  @Override
  public void drawRenderedImage(RenderedImage img, AffineTransform xform) {
    delegate.drawRenderedImage(img, xform);
  }

  @Override
  public void drawRenderableImage(RenderableImage img, AffineTransform xform) {
    delegate.drawRenderableImage(img, xform);
  }

  @Override
  public void drawGlyphVector(GlyphVector g, float x, float y) {
    delegate.drawGlyphVector(g, x, y);
  }

  @Override
  public void fill(Shape s) {
    delegate.fill(s);
  }

  @Override
  public boolean hit(Rectangle rect, Shape s, boolean onStroke) {
    return delegate.hit(rect, s, onStroke);
  }

  @Override
  public GraphicsConfiguration getDeviceConfiguration() {
    return delegate.getDeviceConfiguration();
  }

  @Override
  public void setComposite(Composite comp) {
    delegate.setComposite(comp);
  }

  @Override
  public void setPaint(Paint paint) {
    delegate.setPaint(paint);
  }

  @Override
  public void setStroke(Stroke s) {
    delegate.setStroke(s);
  }

  @Override
  public void setRenderingHint(RenderingHints.Key hintKey, Object hintValue) {
    delegate.setRenderingHint(hintKey, hintValue);
  }

  @Override
  public Object getRenderingHint(RenderingHints.Key hintKey) {
    return delegate.getRenderingHint(hintKey);
  }

  @Override
  public void setRenderingHints(Map<?, ?> hints) {
    delegate.setRenderingHints(hints);
  }

  @Override
  public void addRenderingHints(Map<?, ?> hints) {
    delegate.addRenderingHints(hints);
  }

  @Override
  public RenderingHints getRenderingHints() {
    return delegate.getRenderingHints();
  }

  @Override
  public void translate(int x, int y) {
    delegate.translate(x, y);
  }

  @Override
  public void translate(double tx, double ty) {
    delegate.translate(tx, ty);
  }

  @Override
  public void rotate(double theta) {
    delegate.rotate(theta);
  }

  @Override
  public void rotate(double theta, double x, double y) {
    delegate.rotate(theta, x, y);
  }

  @Override
  public void scale(double sx, double sy) {
    delegate.scale(sx, sy);
  }

  @Override
  public void shear(double shx, double shy) {
    delegate.shear(shx, shy);
  }

  @Override
  public void transform(AffineTransform tx) {
    delegate.transform(tx);
  }

  @Override
  public void setTransform(AffineTransform tx) {
    delegate.setTransform(tx);
  }

  @Override
  public AffineTransform getTransform() {
    return delegate.getTransform();
  }

  @Override
  public Paint getPaint() {
    return delegate.getPaint();
  }

  @Override
  public Composite getComposite() {
    return delegate.getComposite();
  }

  @Override
  public void setBackground(Color color) {
    delegate.setBackground(color);
  }

  @Override
  public Color getBackground() {
    return delegate.getBackground();
  }

  @Override
  public Stroke getStroke() {
    return delegate.getStroke();
  }

  @Override
  public void clip(Shape s) {
    delegate.clip(s);
  }

  @Override
  public FontRenderContext getFontRenderContext() {
    return delegate.getFontRenderContext();
  }

  @Override
  public Color getColor() {
    return delegate.getColor();
  }

  @Override
  public void setColor(Color c) {
    delegate.setColor(c);
  }

  @Override
  public void setPaintMode() {
    delegate.setPaintMode();
  }

  @Override
  public void setXORMode(Color c1) {
    delegate.setXORMode(c1);
  }

  @Override
  public Font getFont() {
    return delegate.getFont();
  }

  @Override
  public void setFont(Font font) {
    delegate.setFont(font);
  }

  @Override
  public Rectangle getClipBounds() {
    return delegate.getClipBounds();
  }

  @Override
  public void clipRect(int x, int y, int width, int height) {
    delegate.clipRect(x, y, width, height);
  }

  @Override
  public void setClip(int x, int y, int width, int height) {
    delegate.setClip(x, y, width, height);
  }

  @Override
  public Shape getClip() {
    return delegate.getClip();
  }

  @Override
  public void setClip(Shape clip) {
    delegate.setClip(clip);
  }

  @Override
  public void copyArea(int x, int y, int width, int height, int dx, int dy) {
    delegate.copyArea(x, y, width, height, dx, dy);
  }

  @Override
  public void drawLine(int x1, int y1, int x2, int y2) {
    delegate.drawLine(x1, y1, x2, y2);
  }

  @Override
  public void fillRect(int x, int y, int width, int height) {
    delegate.fillRect(x, y, width, height);
  }

  @Override
  public void drawRect(int x, int y, int width, int height) {
    delegate.drawRect(x, y, width, height);
  }

  @Override
  public void clearRect(int x, int y, int width, int height) {
    delegate.clearRect(x, y, width, height);
  }

  @Override
  public void drawRoundRect(int x, int y, int width, int height, int arcWidth, int arcHeight) {
    delegate.drawRoundRect(x, y, width, height, arcWidth, arcHeight);
  }

  @Override
  public void fillRoundRect(int x, int y, int width, int height, int arcWidth, int arcHeight) {
    delegate.fillRoundRect(x, y, width, height, arcWidth, arcHeight);
  }

  @Override
  public void drawOval(int x, int y, int width, int height) {
    delegate.drawOval(x, y, width, height);
  }

  @Override
  public void fillOval(int x, int y, int width, int height) {
    delegate.fillOval(x, y, width, height);
  }

  @Override
  public void drawArc(int x, int y, int width, int height, int startAngle, int arcAngle) {
    delegate.drawArc(x, y, width, height, startAngle, arcAngle);
  }

  @Override
  public void fillArc(int x, int y, int width, int height, int startAngle, int arcAngle) {
    delegate.fillArc(x, y, width, height, startAngle, arcAngle);
  }

  @Override
  public void drawPolyline(int[] xPoints, int[] yPoints, int nPoints) {
    delegate.drawPolyline(xPoints, yPoints, nPoints);
  }

  @Override
  public void drawPolygon(int[] xPoints, int[] yPoints, int nPoints) {
    delegate.drawPolygon(xPoints, yPoints, nPoints);
  }

  @Override
  public void fillPolygon(int[] xPoints, int[] yPoints, int nPoints) {
    delegate.fillPolygon(xPoints, yPoints, nPoints);
  }

  @Override
  public boolean drawImage(Image img, int x, int y, ImageObserver observer) {
    return delegate.drawImage(img, x, y, observer);
  }

  @Override
  public boolean drawImage(Image img, int x, int y, int width, int height, ImageObserver observer) {
    return delegate.drawImage(img, x, y, width, height, observer);
  }

  @Override
  public boolean drawImage(Image img, int x, int y, Color bgcolor, ImageObserver observer) {
    return delegate.drawImage(img, x, y, bgcolor, observer);
  }

  @Override
  public boolean drawImage(Image img, int x, int y, int width, int height, Color bgcolor, ImageObserver observer) {
    return delegate.drawImage(img, x, y, width, height, bgcolor, observer);
  }

  @Override
  public boolean drawImage(Image img, int dx1, int dy1, int dx2, int dy2, int sx1, int sy1, int sx2, int sy2, ImageObserver observer) {
    return delegate.drawImage(img, dx1, dy1, dx2, dy2, sx1, sy1, sx2, sy2, observer);
  }

  @Override
  public boolean drawImage(Image img, int dx1, int dy1, int dx2, int dy2, int sx1, int sy1, int sx2, int sy2, Color bgcolor, ImageObserver observer) {
    return delegate.drawImage(img, dx1, dy1, dx2, dy2, sx1, sy1, sx2, sy2, bgcolor, observer);
  }

  @Override
  public void dispose() {
    delegate.dispose();
  }
}
