export * from "./visualQuery";
